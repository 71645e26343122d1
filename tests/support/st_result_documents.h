#pragma once
// Result documents of the cloud engine as it answers the kinds of evaluation the program asks
// for, used by the scripted engine's tests and the bindings that resolve them.
namespace sttest {

// A word evaluation: overall 72; words 85/80 and 60/70 (pronunciation/overall).
inline constexpr char kWordResult[] =
    R"({"recordId":"w-1","result":{"overall":72,"words":[{"word":"apple","scores":{"pronunciation":85,"overall":80}},)"
    R"({"word":"pie","scores":{"pronunciation":60,"overall":70}}]}})";
// A sentence evaluation: overall 88 over three words.
inline constexpr char kSentenceResult[] =
    R"({"recordId":"s-1","result":{"overall":88,"words":[{"scores":{"pronunciation":90,"overall":90}},)"
    R"({"scores":{"pronunciation":100,"overall":95}},{"scores":{"pronunciation":70,"overall":75}}]}})";
// A paragraph with word scores: overall 64; sentences 70 (details 80, 90) and 50 (detail 70).
inline constexpr char kParagraphResult[] =
    R"({"recordId":"p-1","result":{"overall":64,"sentences":[{"overall":70,"details":[{"overall":80},{"overall":90}]},)"
    R"({"overall":50,"details":[{"overall":70}]}]}})";
// An open answer: overall 55.
inline constexpr char kOpenResult[] = R"({"recordId":"o-1","result":{"overall":55}})";
// The engine refuses: busy.
inline constexpr char kBusyResult[] = R"({"errId":42,"error":"busy","recordId":"e-1"})";

}  // namespace sttest
