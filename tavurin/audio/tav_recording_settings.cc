// The settings side of TavRecording: device list, saved microphone choice (setting.db),
// the "choose again?" test, input latency and the microphone volume.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <mutex>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "database/sql_database.h"
#include "database/stores/microphone_settings_store.h"
#include "tavurin/audio/tav_recording.h"

namespace tavurin {

namespace {

// Names of the legacy host API that are not microphones: mappers and loop-back inputs.
bool IsPseudoInput(const std::string& ansiName) {
    // Names here are in the system code page, so the Chinese mapper name is converted before the
    // search. Each test is a substring match: a real device whose name contains "Mapper" or " -
    // Input" is left out too.
    return ansiName.find(StringUtil::Utf8ToAnsi("Microsoft 声音映射器")) != std::string::npos ||
           ansiName.find("Mapper") != std::string::npos ||
           ansiName.find(" - Input") != std::string::npos;
}

// The page's answer about the microphones: the saved choice and every input device, with the
// index it records from. Built with a JSON writer: names are UTF-8 and escaped.
std::string MicrophoneInfoJson(const MicrophoneSetting& setting,
                               const std::map<std::string, InputDeviceEntry>& devices, int count,
                               int volume) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    // Code page bytes become UTF-8 before they reach the writer, and the length is passed
    // explicitly instead of being measured up to a terminator.
    auto text = [&](const std::string& ansi) {
        const std::string utf8 = StringUtil::AnsiToUtf8(ansi);
        w.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
    };
    w.StartObject();
    w.Key("result");
    w.Bool(true);
    w.Key("deviceCount");
    // This is the library's own device count, not the length of the `devices` array below, which
    // leaves out devices without input channels and pseudo inputs and merges the entries of one
    // microphone.
    w.Int(count);
    w.Key("deviceVolume");
    w.Int(volume);
    w.Key("isDefaultDevice");
    w.Bool(setting.isDefaultDevice);
    w.Key("deviceId");
    w.Int(setting.deviceId);
    w.Key("deviceName");
    text(setting.deviceName);
    w.Key("isUseMME");
    w.Bool(setting.isUseMME);
    w.Key("isProcessAGC");
    w.Bool(setting.isProcessAGC);
    w.Key("isProcessEcho");
    w.Bool(setting.isProcessEcho);
    w.Key("isProcessNoise");
    w.Bool(setting.isProcessNoise);
    w.Key("devices");
    w.StartArray();
    for (const auto& [name, e] : devices) {
        // The first index that is set wins, in the order preferred, secondary, legacy: with
        // wasapiIndex 7 and mmeIndex 2 the page gets 7. An entry with none is logged and still
        // written, with index -1.
        int index = e.wasapiIndex != -1  ? e.wasapiIndex
                    : e.wdmksIndex != -1 ? e.wdmksIndex
                                         : e.mmeIndex;
        if (index == -1)
            TAV_LOG("%s %s, %d", StringUtil::Utf8ToAnsi("录音设备ID异常").c_str(), name.c_str(),
                    -1);
        w.StartObject();
        w.Key("deviceName");
        text(name);
        w.Key("isDefault");
        w.Bool(e.isDefault);
        w.Key("deviceIndex");
        w.Int(index);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

void TavRecording::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The saved setting has to be read before the devices are listed. Listing stores a device
    // count in `setting_`, and a count of 0 or more makes LoadMicrophoneSettingLocked return at
    // once without reading the database.
    if (setting_.deviceCount < 0) LoadMicrophoneSettingLocked();
    if (devices_.empty()) LoadMicrophoneInfoLocked();
    OpenChosenStreamLocked();
}

void TavRecording::Uninit() {
    // A recording still running ends first (its end wakes this wait): the stream and the
    // library go after it. Five seconds at most.
    if (busy_.load()) {
        StopRecord();
        std::unique_lock<std::mutex> lock(changedMutex_);
        // The wait holds `changedMutex_` alone; `mutex_` is taken only afterwards, so code that
        // needs it is not blocked meanwhile. The closing goes ahead even when the wait times out.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !busy_.load(); });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLibraryLocked();
    // The Database object itself stays, so a later OpenSettingDb opens the same one again.
    if (settingDb_) tavstore::MicrophoneSettingsStore::Close(*settingDb_);
}

MicrophoneSetting TavRecording::GetSetting() const {
    // Both getters hand out copies made under the lock, so the caller can go on using the result
    // while another thread changes the setting or lists the devices anew.
    std::lock_guard<std::mutex> lock(mutex_);
    return setting_;
}

std::map<std::string, InputDeviceEntry> TavRecording::GetDevices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

sql::Database* TavRecording::OpenSettingDb() {
    if (!settingDb_) settingDb_ = std::make_unique<sql::Database>();
    // Open and the folder getter run on every call, not just the first. Without a getter the path
    // is the bare file name, relative to the working directory. The pointer returned stays owned
    // by `settingDb_`, and the callers hold `mutex_` while they use it.
    const bool open = tavstore::MicrophoneSettingsStore::Open(
        *settingDb_, tav::OsPath((appDir_ ? appDir_() : std::string()) + tavnames::kFileSettingDb));
    return open ? settingDb_.get() : nullptr;
}

bool TavRecording::LoadMicrophoneSetting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return LoadMicrophoneSettingLocked();
}

bool TavRecording::LoadMicrophoneSettingLocked() {
    // A count of 0 or more means a setting is already in memory, and it may hold unsaved changes
    // that a second read would overwrite.
    if (setting_.deviceCount >= 0) return true;
    sql::Database* db = OpenSettingDb();
    if (!db) return false;
    const std::optional<tavstore::MicrophoneSettingsRow> row =
        tavstore::MicrophoneSettingsStore(*db).Load();
    if (!row) return false;
    // The row is gathered in a local and assigned in one go, so a failed load leaves `setting_` as
    // it was.
    MicrophoneSetting s;
    s.deviceCount = static_cast<int>(row->deviceCount);
    s.isDefaultDevice = row->isDefaultDevice;
    s.deviceId = static_cast<int>(row->deviceId);
    s.deviceName = StringUtil::Utf8ToAnsi(row->deviceName);
    s.deviceType = static_cast<int>(row->deviceType);
    s.deviceVolume = static_cast<int>(row->deviceVolume);
    s.isUseMME = row->isUseMME;
    s.isProcessAGC = row->isProcessAGC;
    s.isProcessEcho = row->isProcessEcho;
    s.isProcessNoise = row->isProcessNoise;
    setting_ = s;
    return true;
}

bool TavRecording::ReloadMicrophoneSetting() {
    std::lock_guard<std::mutex> lock(mutex_);
    const MicrophoneSetting kept = setting_;
    // The -1 gets past the early return in LoadMicrophoneSettingLocked; without it nothing would
    // be read again. The copy brings back the real count when the load fails.
    setting_.deviceCount = -1;
    if (LoadMicrophoneSettingLocked()) return true;
    setting_ = kept;
    return false;
}

bool TavRecording::SaveMicrophoneInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing loaded or listed yet there is no full setting to write. ChangeMicrophone does
    // not set the count, so a choice made before any load or listing is refused here.
    if (setting_.deviceCount < 0) return false;
    sql::Database* db = OpenSettingDb();
    if (!db) return false;
    tavstore::MicrophoneSettingsRow row;
    row.deviceCount = setting_.deviceCount;
    row.isDefaultDevice = setting_.isDefaultDevice;
    row.deviceId = setting_.deviceId;
    row.deviceName = StringUtil::AnsiToUtf8(setting_.deviceName);
    row.deviceType = setting_.deviceType;
    row.deviceVolume = setting_.deviceVolume;
    row.isUseMME = setting_.isUseMME;
    row.isProcessAGC = setting_.isProcessAGC;
    row.isProcessEcho = setting_.isProcessEcho;
    row.isProcessNoise = setting_.isProcessNoise;
    const bool saved = tavstore::MicrophoneSettingsStore(*db).Save(row);
    // The choice the pupil settled on is made ready for the first recording.
    if (saved) OpenChosenStreamLocked();
    return saved;
}

std::string TavRecording::LoadMicrophoneInfo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return LoadMicrophoneInfoLocked();
}

// Fills `devices_`, which the caller has emptied, and answers the host API type the list rests on:
// 0 without devices, the primary type when that API gave an entry, otherwise the legacy one. The
// library must be initialised.
int TavRecording::ListInputDevicesLocked(int count) {
    const HostApiPreference pref = host_->Preference();
    int type = 0;
    // Calls `visit(globalIndex, ansiName, isDefault)` for each input device of a host API.
    auto walk = [&](int hostApiType, auto&& visit) {
        const int api = host_->HostApiTypeIdToHostApiIndex(hostApiType);
        AudioHostApiInfo apiInfo;
        if (api < 0 || !host_->GetHostApiInfo(api, &apiInfo)) return;
        for (int i = 0; i < apiInfo.deviceCount; ++i) {
            const int device = host_->HostApiDeviceIndexToDeviceIndex(api, i);
            AudioDeviceInfo info;
            if (device < 0 || !host_->GetDeviceInfo(device, &info) || info.maxInputChannels < 1)
                continue;
            // `i` counts within one host API, while the stored index and `defaultInputDevice` are
            // library-wide; hence the conversion before the comparison.
            visit(device, StringUtil::Utf8ToAnsi(info.name), device == apiInfo.defaultInputDevice);
        }
    };
    if (count <= 0) return type;
    if (!setting_.isUseMME) {
        walk(pref.primary, [&](int device, const std::string& name, bool isDefault) {
            InputDeviceEntry e;
            e.isDefault = isDefault;
            e.name = name;
            e.wasapiIndex = device;
            devices_[name] = e;
        });
        if (!devices_.empty()) type = pref.primary;
    }
    walk(pref.legacy, [&](int device, const std::string& name, bool isDefault) {
        InputDeviceEntry e;
        e.isDefault = isDefault;
        e.name = name;
        e.mmeIndex = device;
        // A name below 31 bytes is complete, so an exact match finds the same microphone from the
        // primary API. Its indices are carried over because the entry written below replaces the
        // old one, including its default flag.
        if (name.size() < 31) {
            if (auto it = devices_.find(name); it != devices_.end()) {
                e.wdmksIndex = it->second.wdmksIndex;
                e.wasapiIndex = it->second.wasapiIndex;
            }
        } else {
            // The legacy host API cuts names to 31 bytes: complete it from the full name.
            for (const auto& [key, entry] : devices_) {
                // Example: the legacy "Microphone (External USB Captur" has 31 bytes and matches
                // the key "Microphone (External USB Capture Unit)", whose name and indices it
                // takes. Among several keys with that beginning the first in map order wins.
                // Without a match the cut name stays.
                if (key.compare(0, name.size(), name) == 0) {
                    e.name = key;
                    e.wdmksIndex = entry.wdmksIndex;
                    e.wasapiIndex = entry.wasapiIndex;
                    break;
                }
            }
        }
        if (!IsPseudoInput(e.name)) devices_[e.name] = e;
    });
    if (type == 0) type = pref.legacy;
    return type;
}

std::string TavRecording::LoadMicrophoneInfoLocked() {
    // On failure the previous list and setting stay untouched, and the page gets `result` false
    // with no other field.
    if (EnsureLibraryLocked() != 0) return "{\"result\": false}";

    devices_.clear();
    const int count = host_->GetDeviceCount();
    const int type = ListInputDevicesLocked(count);

    // 10 is stored and reported unless GetVolume writes another value.
    int volume = 10;
    micSetting_->GetVolume(&volume);
    setting_.deviceVolume = volume;
    setting_.deviceCount = count;
    setting_.deviceType = type;
    return MicrophoneInfoJson(setting_, devices_, count, volume);
}

bool TavRecording::IsNeedSettingMicrophone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (setting_.deviceCount < 0) LoadMicrophoneSettingLocked();
    if (devices_.empty()) LoadMicrophoneInfoLocked();
    bool need = true;
    {
        if (EnsureLibraryLocked() != 0) return true;
        const int count = host_->GetDeviceCount();
        if (count > 0 && count == setting_.deviceCount) {
            if (setting_.isDefaultDevice) {
                need = false;
            } else {
                AudioDeviceInfo info;
                AudioHostApiInfo api;
                // An index may belong to another device after a change of hardware, so the saved
                // id counts only if host API type and name still agree. If id 4 was "USB Mic" and
                // is now "Line In", the user has to choose again. With isUseMME the live name may
                // be cut, so it need only be the beginning of the saved one.
                if (host_->GetDeviceInfo(setting_.deviceId, &info) &&
                    host_->GetHostApiInfo(info.hostApi, &api) && api.type == setting_.deviceType) {
                    const std::string name = StringUtil::Utf8ToAnsi(info.name);
                    if (name == setting_.deviceName ||
                        (setting_.isUseMME &&
                         setting_.deviceName.compare(0, name.size(), name) == 0))
                        need = false;
                }
            }
        }
    }
    if (!need) micSetting_->SetVolume(setting_.deviceVolume, false);
    return need;
}

bool TavRecording::ChangeMicrophone(bool isDefault, int index, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changes memory only: SaveMicrophoneInfo writes the choice and opens its stream. The index
    // and name are not checked here, and `deviceType` keeps its value. The default device is
    // stored as id -1 with an empty name.
    setting_.isDefaultDevice = isDefault;
    setting_.deviceId = isDefault ? -1 : index;
    setting_.deviceName = isDefault ? std::string() : name;
    return true;
}

bool TavRecording::SetMicrophoneVolume(int volume) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The new value stays in the setting even if the system call below fails; the result
        // reports that call alone. The lock is released before it.
        setting_.deviceVolume = volume;
    }
    return micSetting_->SetVolume(volume, false);
}

bool TavRecording::SetMicrophoneProcess(bool isUseMME, bool isProcessAGC, bool isProcessEcho,
                                        bool isProcessNoise) {
    std::lock_guard<std::mutex> lock(mutex_);
    setting_.isUseMME = isUseMME;
    setting_.isProcessAGC = isProcessAGC;
    setting_.isProcessEcho = isProcessEcho;
    setting_.isProcessNoise = isProcessNoise;
    int type = 0, device = -1;
    // Type and id are stored together, as IsNeedSettingMicrophone checks one against the other. If
    // the library or the selection fails both keep their old values, and the flags still count as
    // set. `devices_` is not rebuilt here, so it reflects the former isUseMME until the next
    // listing.
    if (EnsureLibraryLocked() == 0 && SelectedInputDeviceExLocked(&type, &device)) {
        setting_.deviceType = type;
        setting_.deviceId = device;
    }
    return true;
}

bool TavRecording::GetInputLatency(int* low, int* high) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (EnsureLibraryLocked() != 0) return false;
    // The figures are those of the default input, even when the user has chosen another
    // microphone. On false, `*low` and `*high` are not written.
    const int device = DefaultInputDeviceLocked();
    AudioDeviceInfo info;
    if (device == -1 || !host_->GetDeviceInfo(device, &info)) return false;
    *low = static_cast<int>(info.defaultLowInputLatency * 10000);
    *high = static_cast<int>(info.defaultHighInputLatency * 10000);
    return true;
}

}  // namespace tavurin
