/*
 * Holds the fixed table of ten lifecycle event ids, 0 through 9, and their report names, looked up
 * by id.
 */
#include "channel/ChannelEvents.h"

namespace zid {

ChannelEvents::ChannelEvents()
    : names_{{0, "downloader_start"},
             {1, "game_download_start"},
             {2, "game_download_success"},
             {3, "game_download_disconnected"},
             {4, "game_download_exit"},
             {5, "game_unzip_success"},
             {6, "game_unzip_failed"},
             {7, "game_unzip_exit"},
             {8, "game_start"},
             {9, "game_start_failed"}} {}

const char* ChannelEvents::name(int id) const {
  auto it = names_.find(id);
  // Negative or unknown ids give null; the returned pointer stays valid while this object lives.
  return it == names_.end() ? nullptr : it->second.c_str();
}

}  // namespace zid
