#pragma once
// Browser side of app.setWndMin and app.setWndDestroy. The page's script runs in a renderer
// process, while the main window belongs to the browser process: the script functions send one
// of these messages and this delegate acts on the window of the browser that sent it.
// The program registers it with the message router's other delegates. UI thread.
#include "tavurin/bridge/tav_message_router.h"

class AppWindowDelegate : public TavMessageRouter::Delegate {
  public:
    static constexpr char kMinimizeMessage[] = "TavApp.SetWndMin";
    static constexpr char kCloseMessage[] = "TavApp.SetWndDestroy";

    static void CreateDelegates(TavMessageRouter::DelegateSet& delegates);

    // Minimises the main window, or asks it to close as the user's close does. The names are
    // compared exactly.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;
};
