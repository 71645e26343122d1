#include "platform/browser/devtools/page_policy.h"

namespace tav::browser::devtools {

namespace {

// Blink's runtime features of the APIs that open a surface of the browser's, switched off through
// the features of the same names (Blink's own switch for them, --disable-blink-features, makes
// Chromium show a warning bar across its window). Checked against the names Chromium 156 knows;
// a name it does not know is ignored. With them off, the page finds no navigator.usb,
// navigator.hid, EyeDropper, documentPictureInPicture, showOpenFilePicker, queryLocalFonts,
// IdentityCredential (FedCM), DigitalCredential, OTPCredential, launchQueue, navigator.xr,
// getInstalledRelatedApps, ... at all; the few the features do not remove (navigator.serial,
// Notification, getDisplayMedia) are refused by the policy and the permissions below.
constexpr const char* kEngineFeaturesOff[] = {
    "WebUSB",
    "WebHID",
    "Serial",
    "WebBluetooth",
    "WebNFC",
    "SmartCard",
    "DirectSockets",
    "EyeDropperAPI",
    "DocumentPictureInPictureAPI",
    "FileSystemAccessLocal",
    "FileHandling",
    "FontAccess",
    "PaymentRequest",
    "PaymentApp",
    "SecurePaymentConfirmation",
    "DigitalGoods",
    "FedCm",
    "WebIdentityDigitalCredentials",
    "WebOTP",
    "LoginElement",
    "WebShare",
    "ContactsManager",
    "WebAppInstallation",
    "WebAppLaunchQueue",
    "InstallElement",
    "InstalledApp",
    "SubApps",
    "ControlledFrame",
    "DesktopPWAsAdditionalWindowingControls",
    "WebPrinting",
    "WebXR",
    "ComputePressure",
    "HandwritingRecognition",
    "ManagedConfiguration",
    "WakeLock",
    "SystemWakeLock",
    "Notifications",
    "NotificationTriggers",
    "IncomingCallNotifications",
    "GetDisplayMedia",
    "CaptureController",
    "CaptureHandle",
    "CapturedSurfaceControl",
    "ElementCapture",
    "RegionCapture",
    "GeolocationElement",
    "CameraAndMicrophoneElements",
    "BackgroundFetch",
    "ContentIndex",
    "ScriptedSpeechRecognition",
    "MediaSession",
    "AudioOutputDevices",
    "SpeakerSelection",
    // Chromium's own: the eyedropper's overlay, picture-in-picture it starts by itself, the
    // links a web app would capture, the keys of media players.
    "EyeDropper",
    "BrowserInitiatedAutomaticPictureInPicture",
    "PwaNavigationCapturing",
    "HardwareMediaKeyHandling",
};

// Permissions-policy features of the same surfaces (and of the devices and sensors a page
// could ask for), off in every document and its frames. What the front end uses stays as the
// browser has it: autoplay, synchronous requests (its native call road), its own scripts.
constexpr const char* kPolicyFeaturesOff[] = {
    "accelerometer",
    "all-screens-capture",
    "ambient-light-sensor",
    "autofill",
    "bluetooth",
    "camera",
    "captured-surface-control",
    "clipboard-read",
    "clipboard-write",
    "compute-pressure",
    "controlled-frame",
    "digital-credentials-create",
    "digital-credentials-get",
    "direct-sockets",
    "display-capture",
    "encrypted-media",
    "fullscreen",
    "gamepad",
    "gyroscope",
    "hid",
    "identity-credentials-get",
    "idle-detection",
    "local-fonts",
    "magnetometer",
    "microphone",
    "midi",
    "otp-credentials",
    "payment",
    "picture-in-picture",
    "publickey-credentials-create",
    "publickey-credentials-get",
    "screen-wake-lock",
    "serial",
    "smart-card",
    "speaker-selection",
    "storage-access",
    "sub-apps",
    "usb",
    "web-app-installation",
    "web-printing",
    "web-share",
    "window-management",
    "xr-spatial-tracking",
};

// A sandbox that keeps what documents of the program do (scripts, their origin, forms, popups
// for the popup rule, dialogs for the program's own, navigation of the window) and leaves out
// what only opens the browser's surfaces: pointer lock (and its bar), downloads, presentation,
// storage-access prompts, orientation lock. No web-app manifest is loaded, so no page is ever
// installable.
constexpr char kContentSecurityPolicy[] =
    "sandbox allow-scripts allow-same-origin allow-forms allow-popups "
    "allow-popups-to-escape-sandbox allow-modals allow-top-navigation "
    "allow-top-navigation-to-custom-protocols; manifest-src 'none'";

}  // namespace

std::vector<std::string> PagePolicySwitches() {
    return {
        // A permission prompt that still comes up is answered "no" at once.
        "--deny-permission-prompts",
        "--disable-notifications",
        // Neither the "page unresponsive" dialog of a busy page nor the question before a form
        // is sent again.
        "--disable-hang-monitor",
        "--disable-prompt-on-repost",
        "--noerrdialogs",
        "--disable-default-apps",
        "--disable-search-engine-choice-screen",
        // The browser's own widgets neither fade in nor out: its dialog for a page's alert, which
        // lies under the program's own while that is open (javascript_dialogs.h), is gone at
        // once when it is answered, and never shows while it fades.
        "--animation-duration-scale=0",
        // No crash reporter, nor its folder in the user's home.
        "--disable-breakpad",
    };
}

std::string PagePolicyDisabledFeatures() {
    std::string features;
    for (const char* name : kEngineFeaturesOff)
        features += (features.empty() ? "" : ",") + std::string(name);
    return features;
}

const std::vector<std::string>& RefusedPermissionDescriptors() {
    // Every name Browser.setPermission of Chromium 156 takes (others it answers "invalid"),
    // with the variants that need a member of their own.
    static const std::vector<std::string> descriptors = [] {
        std::vector<std::string> list;
        for (const char* name : {"accelerometer",
                                 "ambient-light-sensor",
                                 "background-fetch",
                                 "background-sync",
                                 "camera",
                                 "captured-surface-control",
                                 "clipboard-read",
                                 "clipboard-write",
                                 "display-capture",
                                 "geolocation",
                                 "gyroscope",
                                 "idle-detection",
                                 "keyboard-lock",
                                 "local-fonts",
                                 "local-network-access",
                                 "loopback-network",
                                 "local-network",
                                 "magnetometer",
                                 "microphone",
                                 "midi",
                                 "nfc",
                                 "notifications",
                                 "payment-handler",
                                 "periodic-background-sync",
                                 "persistent-storage",
                                 "pointer-lock",
                                 "screen-wake-lock",
                                 "speaker-selection",
                                 "storage-access",
                                 "system-wake-lock",
                                 "top-level-storage-access",
                                 "window-management",
                                 "web-app-installation"})
            list.push_back(std::string(R"({"name":")") + name + "\"}");
        list.push_back(R"({"name":"midi","sysex":true})");
        list.push_back(R"({"name":"camera","panTiltZoom":true})");
        list.push_back(R"({"name":"push","userVisibleOnly":true})");
        list.push_back(R"({"name":"fullscreen","allowWithoutGesture":true})");
        list.push_back(R"({"name":"clipboard-write","allowWithoutSanitization":true})");
        return list;
    }();
    return descriptors;
}

std::vector<std::pair<std::string, std::string>> DocumentPolicyHeaders(bool front_end) {
    std::string policy;
    for (const char* feature : kPolicyFeaturesOff) {
        if (!policy.empty()) policy += ", ";
        policy += feature;
        policy += "=()";
    }
    policy += front_end ? ", geolocation=(self)" : ", geolocation=()";
    return {{"Content-Security-Policy", kContentSecurityPolicy}, {"Permissions-Policy", policy}};
}

}  // namespace tav::browser::devtools
