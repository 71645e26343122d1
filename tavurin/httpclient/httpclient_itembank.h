#pragma once
// The three self-study item banks (listening, lexicon, grammar) on the resource host: each
// bank's library catalogue "libCatalog.xml" and each library's item file, both plain fetches,
// merged into the bank's tables of the system database.
//
// Every path column has a twin ending in "_old" naming what is present locally (empty: not
// downloaded); the merges write only the plain columns of stored rows, so a row whose plain
// and _old columns differ is known to be changed on the server.
#include <rapidjson/document.h>

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "database/stores/item_bank_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"

// What distinguishes the three banks.
struct ItemBankKind {
    const char* pathWord;     // "/ListenLib/"
    const char* folder;       // "ListenLib", under <program folder>/unit_zip_dl/
    tavstore::ItemBank bank;  // its tables, kept by ItemBankStore
};

namespace httpclient {
extern const ItemBankKind kListenBank;
extern const ItemBankKind kLexiconBank;
extern const ItemBankKind kGrammarBank;
}  // namespace httpclient

// One "tag" element as {"name":..,"alias":[{"alia":..},..]} ("alias" only when the tag has an
// alias element), texts in the system code page.
void readLibTag(const pugi::xml_node& tag, rapidjson::Value& object,
                rapidjson::Document::AllocatorType& allocator);

class httpclient_libCatalog : public httpclient_abstract {
  public:
    httpclient_libCatalog(const std::string& baseUrl, const ItemBankKind& kind);
    std::string getUrl() override;
    // True when the reply is a file (HTTP 200) with a top element xml.
    bool parseReply();
    // The libraries of the catalogue by ascending id (of two with one id the later), each with
    // its scheme's tags; none when the reply holds no catalogue.
    std::optional<std::vector<tavstore::LibraryRow>> libraries();
    // Merges libraries() into the bank's catalogue (ItemBankStore::MergeCatalog) and, after
    // the commit, deletes the unpacked folders of the libraries no longer listed. A catalogue
    // that lists no library changes nothing. False when a database operation fails (nothing
    // kept); true otherwise, also when the system database is closed.
    bool saveLibCatalog(bool replaceAll = false);

  private:
    const ItemBankKind& kind_;
    pugi::xml_document doc_;
};

class httpclient_getListenLibCatalog : public httpclient_libCatalog {
  public:
    explicit httpclient_getListenLibCatalog(const std::string& baseUrl);
};
class httpclient_getLexiconLibCatalog : public httpclient_libCatalog {
  public:
    explicit httpclient_getLexiconLibCatalog(const std::string& baseUrl);
};
class httpclient_getGrammarLibCatalog : public httpclient_libCatalog {
  public:
    explicit httpclient_getGrammarLibCatalog(const std::string& baseUrl);
};

class httpclient_libItems : public httpclient_abstract {
  public:
    httpclient_libItems(const std::string& baseUrl, const ItemBankKind& kind);
    // The library id and its item-file path (appended to the base address as it is).
    void setParams(int libId, const std::string& itemXml);
    std::string getUrl() override;
    // True when the reply is a file (HTTP 200) with a top element xml.
    bool parseReply();
    // The items of the file by ascending book and item id (of two with one id the later; of
    // two books with one id the later whole), tags normalised; none when the reply holds no
    // item file.
    std::optional<std::vector<tavstore::LibraryItemRow>> items();
    // Merges items() into the bank's items of the library (ItemBankStore::MergeItems). False
    // when the file names another library or a database operation fails (nothing kept); true
    // otherwise, also when the system database is closed.
    bool saveLibItems(bool replaceAll = false);

  private:
    const ItemBankKind& kind_;
    int libId_ = 0;
    std::string itemXml_;
    pugi::xml_document doc_;
};

class httpclient_getListenLibItems : public httpclient_libItems {
  public:
    explicit httpclient_getListenLibItems(const std::string& baseUrl);
};
class httpclient_getLexiconLibItems : public httpclient_libItems {
  public:
    explicit httpclient_getLexiconLibItems(const std::string& baseUrl);
};
class httpclient_getGrammarLibItems : public httpclient_libItems {
  public:
    explicit httpclient_getGrammarLibItems(const std::string& baseUrl);
};
