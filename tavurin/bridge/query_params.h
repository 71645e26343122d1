#pragma once
// The parameters of a tavQuery request: a JSON object whose members the operations check one
// by one by kind. Kinds follow the front end's JSON: an int is a JSON integer that fits 32 bits
// (3.0 is no int), a number is any JSON number (read as double).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tav::bridge {

class QueryParams {
  public:
    // nullopt when the text does not parse or its root is not an object (an empty text too).
    static std::optional<QueryParams> Parse(const std::string& utf8);

    QueryParams(QueryParams&&) noexcept;
    QueryParams& operator=(QueryParams&&) noexcept;
    ~QueryParams();

    // Each answers false (and leaves `out` alone) when the member is missing or of another kind.
    bool GetInt(const char* name, int32_t& out) const;
    bool GetInt64(const char* name, int64_t& out) const;
    bool GetNumber(const char* name, double& out) const;
    bool GetText(const char* name, std::string& out) const;  // UTF-8
    bool GetBool(const char* name, bool& out) const;
    // The member written back as compact JSON text.
    bool GetArrayJson(const char* name, std::string& out) const;
    bool GetObjectJson(const char* name, std::string& out) const;
    bool Has(const char* name) const;

  private:
    struct Doc;
    explicit QueryParams(std::unique_ptr<Doc> doc);
    std::unique_ptr<Doc> doc_;
};

// A score cut toward zero to one decimal: the integer part of value × 10, divided by 10
// (9.99 gives 9.9, -1.25 gives -1.2).
double CutToOneDecimal(double value);

}  // namespace tav::bridge
