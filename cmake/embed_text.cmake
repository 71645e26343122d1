# Writes OUTPUT, a C++ source that defines NAMESPACE::SYMBOL as a std::string_view of the bytes
# of INPUT (SHOWN: its path as the comment names it; HEADER: the header that declares it).
# Run by tav_embed_scripts (TavHelpers.cmake) as cmake -P at build time.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
# One character literal per byte, 16 to a line; every byte value is a valid '\xNN'.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _chars "${_hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " _chars "${_chars}")
set(_text "// Made at build time from ${SHOWN} (cmake/embed_text.cmake): edit that file.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
constexpr char kBytes[] = {
    ${_chars}'\\0'};
}  // namespace

extern const std::string_view ${SYMBOL}{kBytes, ${_size}};

}  // namespace ${NAMESPACE}
")
# Written only when it changes, so that what includes nothing of it is not rebuilt.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${_text}" @ONLY)
