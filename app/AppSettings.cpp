/*
 * Keeps one AppSettings for the whole process, made on first call and shared by every caller.
 */
#include "app/AppSettings.h"

namespace zid {

AppSettings& appSettings() {
  static AppSettings settings;
  return settings;
}

}  // namespace zid
