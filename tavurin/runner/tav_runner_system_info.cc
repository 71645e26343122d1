// TavRunner: the operating-system name (os_name.h) and the teacher's task remark (UserItems).
#include "tavurin/runner/os_name.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_items.h"

std::string TavRunner::GetOsName() const { return tavrunner::CurrentSystemVersion(); }

std::string TavRunner::GetTaskRemark(int taskId) {
    return userItems_.Call(&UserItems::GetTaskRemark, taskId);
}
