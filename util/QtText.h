// The one conversion of a UTF-8 std::string into a QString.
#pragma once

#include <QString>
#include <string>

namespace kivUtil {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace kivUtil
