#pragma once

#include <QString>
#include <string>

class QLineEdit;

namespace msg2mbx {

// Texts of the window as they cross to the engine and back: the engine's UTF-8 bytes (on POSIX a
// file name's own bytes, whatever their encoding), never converted on their way through.
std::string ToBytes(const QString& text);
// The text that shows `bytes`. A byte that is not part of a valid character shows as "\xHH", so
// that a name in another encoding stays readable and tells its bytes; such a text does not give
// the bytes back through ToBytes: a box filled from bytes keeps them (SetTextBytes).
QString FromBytes(const std::string& bytes);

// Shows `bytes` in `edit` and keeps them: as long as the text is not changed, TextBytes gives them.
void SetTextBytes(QLineEdit* edit, const std::string& bytes);
// The bytes `edit` stands for: those it was filled with while its text is as it was then, else
// the bytes of the text the user typed.
std::string TextBytes(const QLineEdit* edit);

}  // namespace msg2mbx
