#pragma once

// The maker's contacts, as the About window and the error texts give them.
namespace MakerContact {

inline constexpr const char* Name = "Orvan";
inline constexpr const char* Phone = "+1 555 0100";
inline constexpr const char* TollFreePhone = "+1 555 0199";
inline constexpr const char* SupportEmail = "support@orvan.example";
inline constexpr const char* WebAddress = "https://www.orvan.example/";

} // namespace MakerContact
