#include "DocumentKit/RecognitionLanguages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace velbro {
namespace {

struct LanguageModel {
  std::string_view tag;
  std::string_view model;
};

constexpr std::array<LanguageModel, 3> kModels{{
    {"en-US", "eng"},
    {"tr-TR", "tur"},
    {"de-DE", "deu"},
}};

const LanguageModel* modelFor(std::string_view tag) {
  for (const auto& entry : kModels) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

}  // namespace

const std::string& tesseractDataPath() {
  static const std::string path = [] {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return std::string(prefix && *prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata");
  }();
  return path;
}

const std::vector<std::string>& supportedRecognitionLanguages() {
  static const std::vector<std::string> supported = [] {
    std::vector<std::string> tags;
    for (const auto& entry : kModels) {
      std::error_code error;
      const auto file = std::filesystem::path(tesseractDataPath()) / (std::string(entry.model) + ".traineddata");
      if (std::filesystem::is_regular_file(file, error)) tags.emplace_back(entry.tag);
    }
    return tags;
  }();
  return supported;
}

std::string tesseractLanguages(const std::vector<std::string>& configured,
                               const std::vector<std::string>& supported) {
  std::vector<std::string_view> models;
  for (const auto& tag : configured) {
    const LanguageModel* entry = modelFor(tag);
    if (!entry || std::find(supported.begin(), supported.end(), tag) == supported.end()) continue;
    if (std::find(models.begin(), models.end(), entry->model) == models.end()) models.push_back(entry->model);
  }
  // Tesseract reads a line with its first model and tries the others only
  // where that one is unsure, so the first model's alphabet wins: with eng
  // first, "Şti." came out "Sti." and "Fällig" "Fallig". English letters are
  // a subset of the Turkish and German ones, so English goes last and the
  // others keep their configured order. Character accuracy on the generated
  // clean invoice scans (English, Turkish, German; bench/OcrBench Accuracy):
  // eng+tur+deu 1.000, 0.967, 0.994; tur+deu+eng 0.998, 1.000, 0.998 (the
  // English page loses one letter: "Qty" reads "Oty"). On the noisy scans
  // the order made no difference worth the name.
  std::stable_partition(models.begin(), models.end(), [](std::string_view model) { return model != "eng"; });
  std::string joined;
  for (const auto model : models) {
    if (!joined.empty()) joined += '+';
    joined += model;
  }
  return joined;
}

}  // namespace velbro
