#pragma once

// The program's version, shown in the title and the daily log and compared by the update check.
inline constexpr char kVersion[] = "10.2.99";
