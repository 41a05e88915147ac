#pragma once

#include "app/design/DesignPictures.h"
#include "net/ExpectedFile.h"
#include "platform/text/FixedText.h"

namespace zid {

// Fixed names the program and its peers rely on.
constexpr char kInstanceLockName[] = "aacb24d3-79e8-476a-a355-10b42d3e852f";
constexpr char kInstallRegistryKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KESTRAVO\\ZID";
constexpr char kGameExecutable[] = "tidal.exe";
constexpr char kUninstaller[] = "unins000.exe";

// Image resources of the two window designs.
constexpr int kManualBackgroundImage = design::kManualBackground;
constexpr int kAutomaticBackgroundImage = design::kAutoBackground;

// Where one package comes from and the names it is stored under in the install folder.
struct PackageLocation {
  FixedText<260> host;           // host, with ":port" if the address has one
  FixedText<260> path;           // path below the host, no leading "/"
  FixedText<260> tempFileName;   // "temp_<stem>_<channelId>_<version>.zip"
  FixedText<260> finalFileName;  // "<stem>_<channelId>_<version>.zip"
  bool secure = false;           // the address's scheme is https: fetched over verified TLS
};

// The process-wide settings: embedded values at start-up, then the remote configuration, then
// what the controller derives. Only the user-interface thread writes it; workers read the
// texts they were handed while it leaves them unchanged.
struct AppSettings {
  FixedText<512> configUrl;       // resource 151
  FixedText<512> mainPackageUrl;  // remote "zipbin"."where"
  FixedText<128> version = "v1.0";
  FixedText<128> channelId;    // resource 152
  FixedText<128> channelName;  // resource 156: "pcQihoo" or "pcQQGame"
  FixedText<64> displayName;   // resource 153; also the install folder's registry value name
  FixedText<64> folderName;    // resource 154
  int autoMode = 0;            // resource 155 begins with "1"
  int backgroundImageId = 0;
  FixedText<260> installDir;  // ends with "/" once set
  bool hasExtraPackage = false;
  bool currentIsMainPackage = false;
  int unzipStage = 0;  // 1 main archive, 2 extra archive
  FixedText<128> macText;
  PackageLocation mainPackage;
  FixedText<260> extraPackageUrl;  // remote "zipext"."where"
  PackageLocation extraPackage;
  // The optional "size" and "sha256" of "zipbin" and "zipext": what each package must be.
  ExpectedFile mainExpected;
  ExpectedFile extraExpected;
};

// The one record of the running program.
AppSettings& appSettings();

}  // namespace zid
