#pragma once
// Text helpers used everywhere: conversions between the system code page, UTF-8 and wide
// text; split, trim, replace and printf formatting of any length; escaping for JSON, XML,
// script strings and URLs.
//
// Narrow text holds either system-code-page bytes or UTF-8 bytes, as each caller has it;
// nothing here guesses. The system code page is the setting TAV_CODEPAGE (an iconv name,
// default "CP936", i.e. GBK). Wide text is std::wstring (UTF-32 on Linux).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class StringUtil {
  public:
    // Code page numbers accepted by UrlDecode (the Windows numbering the callers use).
    static constexpr unsigned kCodePageAcp = 0;  // the system code page setting
    static constexpr unsigned kCodePageGbk = 936;
    static constexpr unsigned kCodePageUtf8 = 65001;

    // The iconv name of the system code page in use ($TAV_CODEPAGE, default "CP936").
    static std::string CodePage();

    // Conversions. Each takes its input up to the first zero byte/unit. A character the system
    // code page lacks becomes its default char "?", as do malformed code-page bytes on the way
    // in; malformed UTF-8 becomes U+FFFD. A failed allocation gives empty text.
    static std::wstring AnsiToWide(const std::string& text);
    static std::string WideToAnsi(const std::wstring& text);
    static std::string Utf8ToAnsi(const std::string& text);
    static std::string AnsiToUtf8(const std::string& text);
    // The same between UTF-8 and wide text.
    static std::wstring Utf8ToWide(const std::string& text);
    static std::string WideToUtf8(const std::wstring& text);
    // Bytes in the named encoding (an iconv name such as "GB18030") as UTF-8, the whole text
    // (zero bytes included); malformed bytes become U+FFFD. An encoding iconv does not know
    // leaves the text as it is.
    static std::string CharsetToUtf8(const std::string& text, const std::string& charset);
    // True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
    // past U+10FFFF).
    static bool IsUtf8(std::string_view text);
    // The text with each byte that starts no well-formed UTF-8 character replaced by U+FFFD;
    // well-formed text comes back as it is.
    static std::string ToValidUtf8(std::string text);

    // Decoding of "\uXXXX" escapes. UnescapeUnicode walks `text` and, in mode 2, stores the
    // decoded units in `out` (which must hold the count of mode 1); returns the unit count.
    static constexpr int kUnescapeCount = 1;
    static constexpr int kUnescapeWrite = 2;
    static int UnescapeUnicode(const char* text, wchar_t* out, int mode);
    // Decodes the escapes and converts the result to the system code page; a decoded
    // zero unit ends the text.
    static std::string UnescapeUnicodeToAnsi(const char* text);

    static std::vector<std::string> Split(const std::string& text, const std::string& separator,
                                          bool keepEmpty);
    static std::vector<std::wstring> SplitW(const std::wstring& text, const std::wstring& separator,
                                            bool keepEmpty);

    // White space is exactly " \t\n\v\f\r". These change their argument and return it.
    static std::string& TrimLeft(std::string& text);
    static std::string& TrimRight(std::string& text);
    static std::string& Trim(std::string& text);
    static std::wstring& TrimLeftW(std::wstring& text);
    static std::wstring& TrimRightW(std::wstring& text);
    static std::wstring& TrimW(std::wstring& text);

    // Replaces the first (or every, with `all`) occurrence of `search`; inserted text is never
    // searched again. An empty `search` returns the text unchanged.
    static std::string Replace(const std::string& text, const std::string& search,
                               const std::string& replacement, bool all);

    // printf into a string of any length; an unusable format gives empty text.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static std::string UInt64ToString(uint64_t value);
    // Leading white space, optional sign, digits; saturates at the 64-bit limits; no digits: 0.
    static int64_t ToInt64(const std::string& text);

    // The part after the last "\" or "/".
    static std::string GetFileNameFromPath(const std::string& path);

    // ASCII a-z only; every other byte/unit unchanged.
    static std::string ToUpper(const std::string& text);
    static std::wstring ToUpperW(const std::wstring& text);

    // Removes the double-byte characters (both bytes above 0xA0) of system-code-page text.
    static std::string RemoveGbkChinese(const std::string& text);
    // True when a byte >= 0x80 is directly followed by another byte >= 0x80.
    static bool HasDoubleByteChar(const char* text);
    static bool HasDoubleByteChar(const std::string& text);

    // Escaping for JSON string contents: control characters tab, LF, BS, FF, CR, BEL and VT
    // become blanks, "\" and "/" get a backslash, ' & > < = and the GBK right quotation mark
    // (A1 AF, matched per character of the code page) become \u escapes, and so does the
    // double quote in JsonStringEscape; JsonEscapeNoQuote leaves double quotes alone. A
    // backslash is doubled also as the second byte of a double-byte character, unless
    // `codePageText` says the text is for a page written in the code page (as for
    // JsStringEscape).
    static std::string JsonEscapeNoQuote(std::string text, bool codePageText = false);
    static std::string JsonStringEscape(std::string text, bool codePageText = false);
    // Each double quote and each backslash gets a backslash before it. With `codePageText`, as
    // for JsStringEscape: a double-byte character of the code page stays whole.
    static std::string EscapeDoubleQuotes(std::string text, bool codePageText = false);
    // In place, for XML attribute or element text: line breaks removed, tab/VT/FF to blanks,
    // " & ' < > to entities.
    static void XmlEscape(std::string& text);
    // In place, for the inside of a quoted script string: line breaks (CR LF, LF, CR)
    // removed, tab/VT/FF to blanks, a backslash before each " ' and \, and "</" as "<\/".
    // With `codePageText` the text is taken as text of the system code page for a page written
    // in it: a double-byte character stays whole, so a second byte 0x5C is not escaped (the page
    // reads it as part of the character, and an escape would be left as a lone backslash).
    static void JsStringEscape(std::string& text, bool codePageText = false);

    // Percent-encoding of bytes, in two forms. An escape is "%" and two upper-case hexadecimal
    // digits; a blank is "%20", never "+". Bytes are escaped as they are, UTF-8 or code-page
    // text alike.
    //
    // Component form: every byte but the unreserved characters (ASCII letters, digits, "-",
    // "_", ".", "~") and those of `alsoKept` is escaped, so that the text cannot end a
    // parameter, start another or leave a path component, whatever it holds.
    static std::string UrlEscapeComponent(std::string_view text, std::string_view alsoKept = {});
    // What script's encodeURIComponent keeps besides the unreserved characters: for texts the
    // pages decode with decodeURIComponent.
    static constexpr std::string_view kUrlScriptKept = "!*'()";

    // Whole-address form, for an address or a text that may hold escapes already: the bytes
    // `escaped` names are escaped, every other byte stays.
    struct UrlEscaped {
        // ASCII characters escaped wherever they stand; a "%" here escapes every "%".
        std::string_view chars;
        bool controls;  // the control characters and DEL
        bool nonAscii;  // every byte from 0x80 up
        // A "%" that starts no escape of two hexadecimal digits (an escape already in the text
        // stays as it is).
        bool strayPercent;
    };
    static std::string UrlEscape(std::string_view text, const UrlEscaped& escaped);
    // Blanks and bytes from 0x80 up only: an address as the server wrote it, made sendable.
    static constexpr UrlEscaped kUrlNonAscii{
        .chars = " ", .controls = false, .nonAscii = true, .strayPercent = false};
    // The delimiters of an address and the percent sign, but not "&": the answer texts and the
    // result data escaped with these are decoded by the pages and the server themselves, which
    // take the "&" as it stands.
    static constexpr UrlEscaped kUrlDelimiters{.chars = " !\"#$%'()*+,/:;=?@[]{}",
                                               .controls = false,
                                               .nonAscii = true,
                                               .strayPercent = false};
    // A text of the page's query put into a page as it stands: what could end an attribute, a
    // script string or an element (blank, controls, DEL, quotes, "<", ">", "\", "`"); every
    // "%" and the bytes from 0x80 up stay, the text is the page's own.
    static constexpr UrlEscaped kUrlPageText{
        .chars = " \"'<>\\`", .controls = true, .nonAscii = false, .strayPercent = false};
    // A value of a query or form: what would end it ("&", "#") or change it ("+" reads as a
    // blank), what no address may hold as it is (controls, blank, DEL, " < > \ ^ ` { | }, bytes
    // from 0x80 up) and a stray "%". The characters script's encodeURIComponent leaves alone
    // stay, and so do escapes already in the value: a value a caller escaped is not escaped
    // twice, and a server that decodes the value once gets exactly the text given.
    static constexpr UrlEscaped kUrlFormValue{
        .chars = " \"#&+<>\\^`{|}", .controls = true, .nonAscii = true, .strayPercent = true};

    static std::string UrlUnescapeNonReserved(const std::string& text);
    // Percent-encoded UTF-8 turned into text of code page `codePage` (kCodePageAcp,
    // kCodePageGbk, kCodePageUtf8).
    static std::string UrlDecode(const std::string& text, unsigned codePage);
    // url + ("?" or "&") + key + "=" + value, nothing escaped.
    static std::string AppendQueryParam(const std::string& url, const std::string& key,
                                        const std::string& value);
};

// The "name=value" pairs of a query-like text, in order, as a search for the pattern
// ([\w+%]+)=([^&]*) repeated over the text finds them: a name is a run of ASCII letters,
// digits, '_', '+' or '%' that ends at '='; its value runs up to the next character of
// `valueStops`. Nothing is unescaped. A scan rather than the standard regex engine, which
// recurses once per character and overflows the stack on a value of some hundred kilobytes.
std::vector<std::pair<std::string, std::string>> FindNamedPairs(std::string_view text,
                                                                std::string_view valueStops = "&");
