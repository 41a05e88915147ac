#pragma once

#include "app/AppSettings.h"
#include "platform/resources/ResourcePack.h"
#include "platform/text/TextRef.h"

namespace zid {

// Copies configuration text |number| of |pack| into |destination|, read as
// ResourcePack::configText says: a text whose second-to-last byte is a carriage return ends
// before it (a trailing CR LF is dropped); the text ends at its first NUL; a text that is not
// UTF-8 is taken as GBK and converted. One longer than the field is cut to fit (zid-brand
// refuses such values). A missing resource leaves |destination| unchanged.
void loadConfigResource(const ResourcePack& pack, int number, TextRef destination);

// Fills the embedded fields of |settings| from |pack|: version "v1.0", 152 channelId, 153
// displayName, 154 folderName, 151 configUrl, 156 channelName, and from 155 the mode:
// automatic (background 130) when it begins with "1", else manual (background 105).
void loadEmbeddedConfig(AppSettings& settings, const ResourcePack& pack);

}  // namespace zid
