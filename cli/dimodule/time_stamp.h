// time_stamp.h - the local time of a watch's lines.
#ifndef DIMODULE_TIME_STAMP_H
#define DIMODULE_TIME_STAMP_H

#include <string>

namespace dimodule {

// Now, local ISO 8601 to the millisecond with the offset from UTC:
// "2025-03-01T10:30:12.345+01:00".
std::string LocalTimeStamp();

}  // namespace dimodule

#endif  // DIMODULE_TIME_STAMP_H
