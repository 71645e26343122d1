// The databases of the request classes.
#include "tavurin/httpclient/httpclient_store.h"

#include "tavurin/httpclient/httpclient_host.h"

namespace httpclient {

namespace {
sql::Database& ClosedDatabase() {
    // Both accessors return a reference, so they need an object that outlives the call. This
    // static one is made at the first call without a host and then shared.
    static sql::Database closed;
    return closed;
}
}  // namespace

sql::Database& UserDatabase() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->OpenUserDatabase() : ClosedDatabase();
}

sql::Database& SystemDatabase() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->OpenSystemDatabase() : ClosedDatabase();
}

}  // namespace httpclient
