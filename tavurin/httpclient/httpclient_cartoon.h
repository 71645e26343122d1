#pragma once
// Dubbing catalogue requests (albums, tracks, filter lists, roles) and the pupil's dubbing
// results (report one, read them back).
#include <optional>
#include <string>
#include <vector>

#include "database/stores/dubbing_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/httpclient/httpclient_values.h"

class httpclient_getCartoonAlbumList : public httpclient_abstract {
  public:
    explicit httpclient_getCartoonAlbumList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& page);
    std::string getUrl() override;
    bool isSuccess();
    int getTotalPage();
    // The albums of data.dataList in reply order; none without a code-0 reply holding it.
    std::optional<std::vector<tavstore::AlbumRow>> albums();
    // Hands albums() to the user database's DubbingStore (SaveAlbums).
    bool saveAlbumList(bool clearFirst);

  private:
    std::string timestamp_, page_;
};

class httpclient_getCartoonListByAlbumId : public httpclient_abstract {
  public:
    explicit httpclient_getCartoonListByAlbumId(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& albumId);
    std::string getUrl() override;
    bool isSuccess();
    // The album's films of data.dataList in reply order, each naming the album; none without
    // a code-0 reply holding the list.
    std::optional<std::vector<tavstore::FilmTrackRow>> filmTracks();
    // Hands filmTracks() to the user database's DubbingStore. The flag is accepted and
    // ignored: album tracks never empty the catalogue.
    bool saveFilmTracks(bool flag);

  private:
    std::string timestamp_, albumId_;
};

class httpclient_getCartoonList : public httpclient_abstract {
  public:
    explicit httpclient_getCartoonList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& page);
    void setParams(const std::string& timestamp, const std::string& page,
                   const std::string& difficulty, const std::string& voiceType,
                   const std::string& filmType);
    // Filters out of range are blanked (and stay blanked for the by-type saver).
    std::string getUrl() override;
    bool isSuccess();
    bool isResultTrue();
    int getTotalPage();
    std::string getTimestamp();
    // The films of data.dataList in reply order, with byType each naming the list's voice and
    // film type; none without a code-0 reply holding the list.
    std::optional<std::vector<tavstore::FilmTrackRow>> filmTracks(bool byType);
    // Hand filmTracks() to the user database's DubbingStore (SaveFilmTracks).
    bool saveFilmTracksByType(bool flag);
    bool saveFilmTracks(bool clearFirst);

  private:
    bool saveTracks(bool clearFirst, bool byType);
    std::string timestamp_, page_;
    std::string difficulty_, voiceType_, filmType_;
};

class httpclient_getCartoonParams : public httpclient_abstract {
  public:
    explicit httpclient_getCartoonParams(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& text);
    std::string getUrl() override;
    bool isSuccess();
    // Reads the reply's filter values into filters() (always false: the filters are the
    // outcome); the sender adds them to its lists (TavRunner::MergeCartoonFilters).
    bool getParams();
    const httpclient::CartoonFilters& filters() const { return filters_; }

  private:
    std::string timestamp_, text_;
    httpclient::CartoonFilters filters_;
};

class httpclient_getCartoonDubRoles : public httpclient_abstract {
  public:
    explicit httpclient_getCartoonDubRoles(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int id);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    std::string getData();

  private:
    std::string timestamp_;
    int id_ = 0;
};

class httpclient_getMyCartoonDubResultList : public httpclient_abstract {
  public:
    explicit httpclient_getMyCartoonDubResultList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& page,
                   const std::string& paramData);
    void setResultQuery(const std::string& timestamp, const std::string& resultId);
    std::string getUrl() override;
    bool isSuccess();
    int getTotalPage();
    std::string getVideoUrl();
    double getScore();
    // The results of data.dataList in reply order; none without a code-0 reply holding it.
    std::optional<std::vector<tavstore::MyDubResultRow>> myDubResults();
    // Hands myDubResults() to the user database's DubbingStore (SaveMyDubResults).
    bool saveMyDubResults(bool clearFirst);

  private:
    const rapidjson::Value* onlyEntry();
    std::string timestamp_, page_, paramData_, resultId_;
};

class httpclient_saveMyCartoonDubResult : public httpclient_abstract {
  public:
    explicit httpclient_saveMyCartoonDubResult(const std::string& baseUrl);
    // Kinds: 99 own list, 96 homework, 98 contest (the base address is the service address),
    // 97 address in the param data (DES-hex).
    void setParams(int cartoonId, const std::string& resultId, int kind,
                   const std::string& publicName, float score, const std::string& timeText,
                   const std::string& videoUrl, const std::string& paramData);
    std::string getUrl() override;
    bool isSuccess();
    std::string getData();

  private:
    std::string publicName_, timeText_, videoUrl_, resultId_, paramData_;
    int cartoonId_ = 0;
    int kind_ = 0;
    float score_ = 0;
};
