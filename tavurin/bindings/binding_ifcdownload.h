#pragma once
// binding_ifcdownload (browser process): "JsExt.IfcDownload" [cache folder number, URL] (exact
// name only, never answered) fetches what the URL returns into the interface cache of the
// program folder, "if_cache_dl/<number>/<Base64 of the URL>", on the interface cache queue.
// The cached copy is replaced only by a complete 2xx answer no larger than the size cap; two
// requests for one file run one after the other. While the queue is full the request is tried
// again every 100 ms.
#include <cstdint>
#include <string>

#include "tavurin/bindings/binding_unit.h"

namespace binding_ifcdownload {

// The cache file of (number, URL) under the program folder `appDir` (ending in "/").
std::string CacheFilePath(const std::string& appDir, int32_t number, const std::string& url);

// The job of the interface cache queue of `runner`.
void DownloadInterfaceCacheFile(TavRunner& runner, int32_t jobId);

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_IfcDownload(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_ifcdownload
