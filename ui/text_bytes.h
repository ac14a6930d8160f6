#pragma once

#include <QString>
#include <string>

namespace msg2mbx {

// Texts of the window as they cross to the engine and back: bytes in the locale's encoding, the
// system's own encoding of file names.
inline std::string ToBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }
inline QString FromBytes(const std::string& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace msg2mbx
