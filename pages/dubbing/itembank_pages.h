#pragma once
// The item-bank pages of the grammar, lexicon and listening libraries: the tag tree of the
// library meant for the pupil's grade, the item list ten to a page with tag and used-item
// filters, and one item as a small test with its options, answer and audio.
#include <string>
#include <vector>

#include "pages/template_page.h"

namespace tavitembank {

enum class Bank { Grammar, Lexicon, Listen };

// The grade code "g1" .. "g12" of a grade name (system code page); "" for any other name.
std::string GradeCode(const std::string& gradeAnsi);

// The WAV file the library download makes of an item's MP3: a name longer than four
// characters holding ".mp3" or ".MP3" has its last four characters replaced by ".wav".
std::string WavName(const std::string& fileName);

// Tree nodes of tag paths ("A@B@C"), as a JSON array of {id, pId, name, tagName}: paths
// sharing a prefix share its nodes, new nodes are numbered in the order they first appear.
std::string TagTreeJson(const std::vector<std::string>& paths);

}  // namespace tavitembank

// "grammarlib_list.tpl", "lexionlib_list.tpl", "listenlib_list.tpl": the tag tree.
class ItemBankCataloguePage : public TemplatePage {
  public:
    ItemBankCataloguePage(const std::string& templatePath, TavRunner& runner,
                          tavitembank::Bank bank);
    std::string Render(const std::string& query) override;

  private:
    tavitembank::Bank bank_;
};

// "grammarlib_list_ifm.tpl", "lexionlib_list_ifm.tpl", "listenlib_list_ifm.tpl": the items.
class ItemBankListPage : public TemplatePage {
  public:
    ItemBankListPage(const std::string& templatePath, TavRunner& runner, tavitembank::Bank bank);
    std::string Render(const std::string& query) override;

  private:
    tavitembank::Bank bank_;
};

// "pop_grammartest.tpl", "pop_lexiontest.tpl", "pop_listentest.tpl": one item as a test.
class ItemBankTestPage : public TemplatePage {
  public:
    ItemBankTestPage(const std::string& templatePath, TavRunner& runner, tavitembank::Bank bank);
    std::string Render(const std::string& query) override;

  private:
    tavitembank::Bank bank_;
};

#define TAV_ITEMBANK_PAGE(Name, Base, BankValue)                  \
    class Name : public Base {                                    \
      public:                                                     \
        Name(const std::string& path, TavRunner& runner)          \
            : Base(path, runner, tavitembank::Bank::BankValue) {} \
    };
TAV_ITEMBANK_PAGE(GrammarlibListPage, ItemBankCataloguePage, Grammar)
TAV_ITEMBANK_PAGE(LexionlibListPage, ItemBankCataloguePage, Lexicon)
TAV_ITEMBANK_PAGE(ListenlibListPage, ItemBankCataloguePage, Listen)
TAV_ITEMBANK_PAGE(GrammarlibListIfmPage, ItemBankListPage, Grammar)
TAV_ITEMBANK_PAGE(LexionlibListIfmPage, ItemBankListPage, Lexicon)
TAV_ITEMBANK_PAGE(ListenlibListIfmPage, ItemBankListPage, Listen)
TAV_ITEMBANK_PAGE(PopGrammartestPage, ItemBankTestPage, Grammar)
TAV_ITEMBANK_PAGE(PopLexiontestPage, ItemBankTestPage, Lexicon)
TAV_ITEMBANK_PAGE(PopListentestPage, ItemBankTestPage, Listen)
#undef TAV_ITEMBANK_PAGE
