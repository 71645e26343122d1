#pragma once
// The names both sides of the script query router agree on.
#include <string>

struct JsQueryRouterConfig {
    std::string queryFunctionName = "tavQuery";
    std::string cancelFunctionName = "tavQueryCancel";

    // The process messages are named after the functions with "Msg" appended.
    std::string QueryMessageName() const { return queryFunctionName + "Msg"; }
    std::string CancelMessageName() const { return cancelFunctionName + "Msg"; }
    bool IsValid() const { return !queryFunctionName.empty() && !cancelFunctionName.empty(); }
};

// The failure answered for a query that nobody takes or that is cancelled.
inline constexpr int kQueryCanceledErrorCode = -1;
inline constexpr char kQueryCanceledErrorMessage[] = "The query has been canceled";
