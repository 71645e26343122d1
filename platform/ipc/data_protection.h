#pragma once
// Protection of small secrets for the logged-on user, in place of the system's per-user data
// protection: AES-256-GCM under a random key that lives in a file only the user can read
// (mode 0600) in the user's configuration folder. Another user, or the same user on another
// machine, cannot unprotect the text; any change of the text is detected.
//
// Protected text is hexadecimal (upper case; either case is read) of:
//   version byte 1 | 12-byte random nonce | ciphertext | 16-byte tag
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// The key file: $TAV_CONFIG_DIR/data_protection.key when that variable is set (tests),
// else $XDG_CONFIG_HOME/tavclientedu/..., else $HOME/.config/tavclientedu/...
std::string DataProtectionKeyPath();

// Encrypts `plain`; `entropy` (optional) must be given again to unprotect. Creates the key on
// first use. nullopt when the key can neither be read nor made.
std::optional<std::string> ProtectData(std::string_view plain, std::string_view entropy = {});

// nullopt when the text is not a protected text, was changed, was made with another key or
// other entropy, or when there is no key. Never creates a key.
std::optional<std::string> UnprotectData(std::string_view protected_hex,
                                         std::string_view entropy = {});

}  // namespace tav
