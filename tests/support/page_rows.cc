/*
 * Hands UTF-8 test text to StringUtil's ANSI conversion, returning the bytes.
 */
#include "tests/support/page_rows.h"

#include "common/string_util.h"

namespace pagetest {

std::string Gbk(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

}  // namespace pagetest
