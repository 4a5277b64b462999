// What the system relies on from the outside chip-information library Vantry ("Vantry.dll", the
// file "Vantry.so" in the folder of the module that holds this library).
//
//   "GetServiceInstance"    (int code, const char* a, const char* b, void** out) -> not 0 with *out set
//   "CreateServiceInstance" (int version, void** out)                            -> not 0 with *out set
//
// code  a                                  b                              *out
//  8    path of Vantry.cfg in the folder   null                           I_VantryObject*
//  9    INI file path                      chip name                      C_ItemProperty* (chip item)
// 10    null                               null                           I_VantryService* (GetVantryService)
// 11    <folder>/ChipSFR.cfg               the chip's "GeneralMainBodyName" C_ItemProperty* (SFR item)
// 12    INI file name                      null                           C_CUIniFile*
// 13    chip name                          null                           I_ChipHwDescription*
//
// CreateServiceInstance is called with version 1 and gives an I_VantryObject. Everything the
// library hands out stays the library's, which is why a bound library is never unloaded.
#pragma once

using VantryGetServiceInstance = int (*)(int code, const char* a, const char* b, void** out);
using VantryCreateServiceInstance = int (*)(int version, void** out);

inline constexpr const char* kVantryLibrary = "Vantry.dll";
inline constexpr const char* kVantryConfig = "Vantry.cfg";
inline constexpr const char* kVantryGetServiceInstance = "GetServiceInstance";
inline constexpr const char* kVantryCreateServiceInstance = "CreateServiceInstance";

inline constexpr int kVantryChipInfo = 8;
inline constexpr int kVantryChipItem = 9;
inline constexpr int kVantryService = 10;
inline constexpr int kVantrySfrItem = 11;
inline constexpr int kVantryIniFile = 12;
inline constexpr int kVantryHwDescription = 13;
inline constexpr int kVantryVersion = 1;
