// Network addresses as they may be shown or traced.
#pragma once

#include <string>

namespace win {

// The text with the user name and password of every "scheme://user:password@host" taken out.
std::string RedactAddress(const std::string& text);
std::wstring RedactAddress(const std::wstring& text);

} // namespace win
