#pragma once
// What the item bank's list and test pages share: the tables of a bank and the texts of an
// item for the page.
#include <string>

#include "database/stores/item_bank_store.h"
#include "pages/dubbing/itembank_pages.h"

namespace pugi {
class xml_node;
}

namespace tavitembank {

struct BankTables {
    tavstore::ItemBank bank;
    const char* audioFolder;  // below unit_zip_dl; none for the grammar bank
};

BankTables TablesOf(Bank bank);

// An item text for the page: its plain formatting kept, anything else escaped (the item files
// come from downloaded packages), with its written-out line breaks ("\r\n" first, then "\n")
// shown as <br>.
std::string ItemText(const std::string& text);

bool IsPictureOption(Bank bank, const std::string& text);
std::string PictureOption(const std::string& value, const std::string& text);

// The text of an element's first text or CDATA child, in the system code page.
std::string NodeText(const pugi::xml_node& parent, const char* name);

// The item file of a package-relative path, or "" for a path that would leave unit_zip_dl.
std::string ItemFile(const TavRunner& runner, const std::string& itemCnt);

}  // namespace tavitembank
