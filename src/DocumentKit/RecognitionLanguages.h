// Which text-recognition languages the OCR may ask Tesseract for, and in what
// order. Internal to DocumentKit (OCRService and its tests).
//
// Settings name languages by locale tag ("en-US"); Tesseract by model name
// ("eng"). A tag is supported when its model file is installed. All functions
// are thread-safe; the installed list is read once per process.
#pragma once

#include <string>
#include <vector>

namespace velbro {

// The Tesseract data folder: $TESSDATA_PREFIX when set, else Debian's.
const std::string& tesseractDataPath();

// The locale tags whose model file is in tesseractDataPath(), in the order
// of the known tags; empty when the folder cannot be read.
const std::vector<std::string>& supportedRecognitionLanguages();

// The "+"-joined model list for the configured tags that appear in
// supported (exact text comparison; repeats and unknown tags dropped).
// Empty when none is supported, which leaves the choice to Tesseract.
std::string tesseractLanguages(const std::vector<std::string>& configured,
                               const std::vector<std::string>& supported);

}  // namespace velbro
