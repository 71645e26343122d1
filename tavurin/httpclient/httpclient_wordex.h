#pragma once
// The word-exercise book catalogue (a version file and an XML catalogue per version on the
// resource host, both plain fetches) and the practice-unit catalogue of the web server.
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "database/stores/catalogue_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"

// The catalogue's current version, "/WordExLib/version.xml" under the resource host.
class httpclient_getWordExVersion : public httpclient_abstract {
  public:
    explicit httpclient_getWordExVersion(const std::string& baseUrl);
    std::string getUrl() override;
    // True when the reply is a file (HTTP 200) holding xml/version.
    bool parseReply();
    // The text of xml/version in the system code page; "" when there is none.
    std::string getVersion();

  private:
    pugi::xml_document doc_;
};

// The catalogue of one version, rewritten into tav_wordExBookCatalog of the system database.
class httpclient_getWordExBookCatalog : public httpclient_abstract {
  public:
    explicit httpclient_getWordExBookCatalog(const std::string& baseUrl);
    // The version text (system code page) as getVersion gave it.
    void setParams(const std::string& version);
    std::string getUrl() override;
    // True when the reply is a file (HTTP 200) with an element xml.
    bool parseReply();
    // Writes one row per book (lessons and units as one JSON text) and then the version as
    // wordExVerMd5 of tav_system_ext, all in one transaction; with clearFirst the table is
    // emptied in that transaction too. True when committed, and when the system database is
    // closed (nothing written) or the document has no xml element. A catalogue that lists no
    // book is not taken (false, nothing changed): it would empty the table.
    bool saveWordExBookCatalog(bool clearFirst);
    // The books of the document, in document order (texts in UTF-8).
    std::vector<tavstore::WordExBookRow> books();

  private:
    std::string version_;
    pugi::xml_document doc_;
};

// One page of the practice-unit catalogue, stored in tav_partabccatalog of the user database.
class httpclient_partlist : public httpclient_abstract {
  public:
    explicit httpclient_partlist(const std::string& baseUrl);
    // Session key, catalogue time stamp of the last complete synchronisation, page number.
    void setParams(const std::string& sessionKey, const std::string& timestamp,
                   const std::string& pageNum);
    std::string getUrl() override;
    bool isDataResultTrue();
    // data.totalPage when the reply is a success and it is an integer, else -1.
    int getTotalPage();
    // data.timestamp when the reply is a success and it is a text, else "".
    std::string getTimestamp();
    // Upserts data.unitList by unitId in one transaction (emptied first with clearFirst).
    bool savePartAbcCatalog(bool clearFirst);
    // The units of data.unitList; nothing when the reply is no success or has no list. May
    // throw std::exception for a value the JSON library refuses.
    std::optional<std::vector<tavstore::PartAbcUnitRow>> units();

  private:
    std::string sessionKey_, timestamp_, pageNum_;
};
