#pragma once
// binding_uzfdownload (renderer process): takes the browser's "JsExt.UzfDownload" replies
// (unit type, unit id, status) and hands them, on the renderer thread, to the renderer's
// TavRunner (the one the script functions register the callbacks with), which calls the page's
// download callbacks and updates its package registry.
//
// Browser side: "JsExt.UzfDownload" [unit type, unit id, address, optional extra text] (exact
// name only) becomes a job of the package-download queue, which downloads the file (http and
// https only, to a temporary name renamed after a complete transfer), imports packages and
// library files, and answers [type, id, text] with percentages, "100" after the transfer,
// "1000" for a package without its sentence data, and a final "TAV_OK" or "TAV_ERROR". A unit
// is registered as ready only after its import succeeded.
#include <cstdint>
#include <string>

#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bridge/renderer_delegate.h"

namespace binding_uzfdownload {

class RendererDelegate : public RendererAppDelegate {
  public:
    explicit RendererDelegate(TavRunner& runner) : runner_(runner) {}
    // True for a "JsExt.UzfDownload" of exactly int, int, text; other shapes are left to the
    // other delegates.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    // Delivers to `runner` on the renderer thread (posts itself there when called elsewhere).
    static void Deliver(TavRunner& runner, const tav::browser::ProcessMessagePtr& message);

  private:
    TavRunner& runner_;
};

// Where a download of (type, id) is written: a fixed file for single files (negative ids of
// film audio, pictures and library items), else a new archive in the temporary folder. ""
// when the address names no usable file.
std::string DownloadTarget(const std::string& appDir, int32_t unitType, int32_t unitId,
                           const std::string& remotePath, const std::string& parasExt);

// The job of the package-download queue of `runner`.
void PackageImportJob(TavRunner& runner, int32_t jobId);

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_UzfDownload(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// Inserts the delegate, which hands the replies to `runner`.
void CreateRenderDelegates(RendererDelegateSet& delegates, TavRunner& runner);

}  // namespace binding_uzfdownload
