#pragma once
// Item texts of unit and activity packages: each clause of a package's item list (list.xml) marked
// up word by word against its sentence in the package's engine form file.
#include <string>

class ItemTextRenderer {
  public:
    // All clauses of a unit (unit type 1 only) through the inner template; "" on failure.
    static std::string GetInnerTplFmtHtml(const std::string& templatePath,
                                          const std::string& programDir, int unitId, int unitType);
    // The markup of the clause whose itemId is clauseId; "" when there is none.
    static std::string GetInnerTplFmtHtml_L2(const std::string& programDir, int unitId,
                                             int clauseId, int unitType);
    static std::string GetActivityInnerTplFmtHtml(const std::string& templatePath,
                                                  const std::string& programDir,
                                                  const std::string& fileId);
    static std::string GetActivityInnerTplFmtHtml_L2(const std::string& programDir,
                                                     const std::string& fileId, int clauseId);

    // Wraps each sentence word found in the content in a word span and a leading label in a prefix
    // span; the two patterns pair runs of content with runs of sentence words. Texts in the system
    // code page; "" when no markup can be made (also for a pattern that is invalid or too long).
    static std::string MarkupClauseText(const std::string& content,
                                        const std::string& contentPattern,
                                        const std::string& sentence,
                                        const std::string& sentencePattern);
    // The same for wide texts, with the contest pages' differences.
    static std::wstring MarkupActivityClauseText(const std::wstring& content,
                                                 const std::wstring& contentPattern,
                                                 const std::wstring& sentence,
                                                 const std::wstring& sentencePattern);
};
