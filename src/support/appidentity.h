#pragma once

// The application title: window captions, the tray hint and messages use it.
inline constexpr char16_t ApplicationTitle[] = u"岚鹊宝贝助手";
