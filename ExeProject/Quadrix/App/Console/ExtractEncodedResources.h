// The encoded resources of an object file, each written to its own file in a folder: by the
// object's chip, the voice prompts of a QVB object (KVD5 family, "ResVP%.3d.bin"), the resources
// of a KVD8573 object ("Res%.3d.bin") or those of an audio-resource object ("Res%.3d.rbf").
#pragma once

#include <string>
#include <vector>

class C_CodeFile;
struct sObjChipInfo;

// True with "Export %d encoded resource data successfully." in `text`; false with the reason
// (an object without resources is one). The folder (one level) is made once resources were found.
// `lines` get what the reader found on the way.
bool ExtractEncodedResources(const C_CodeFile& file, const sObjChipInfo& chip, const std::string& folder,
                             std::vector<std::string>& lines, std::string& text);
