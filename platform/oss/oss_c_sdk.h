#pragma once
// The call forms of the object-storage client library that the upload code is written
// against: set the account up, then create folders and put objects, each call answering with
// an HTTP status (200 to 299 is success). Texts are in the system code page; object names go
// to the service as UTF-8 and local paths are converted for the file system.
//
// The set-up belongs to the calling thread: two upload workers with different accounts never
// see each other's account, and a thread that never called oss_c_sdk_init gets -1.
#include <cstddef>
#include <cstdint>

// 0 when the account can be used; -1 when a text is missing or empty, -2 for an endpoint
// that is no host name or address.
int oss_c_sdk_init(const char* access_id, const char* access_key, const char* host);

// Makes the folder (an empty object named with a trailing "/"). Status, 0 without an answer,
// -1 before oss_c_sdk_init.
int oss_c_sdk_create_directory(const char* bucket_name, const char* folder);

// Puts the local file as `object_name`. `progress` and `flags` are accepted for the callers'
// sake and not used. Status as above.
int oss_c_sdk_put_object(const char* bucket_name, const char* local_file, const char* object_name,
                         void* progress, int flags);

// Appends `size` bytes at `position` of an appendable object; `next_position` (optional)
// receives the position for the next append. Status as above.
int oss_c_sdk_append_object(const char* bucket_name, const char* object_name, const char* data,
                            size_t size, int64_t position, int64_t* next_position);

// The error text of this thread's last call ("" after a success); never holds the access key.
const char* oss_c_sdk_last_error();
