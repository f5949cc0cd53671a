// qpdf's reading of a PDF held in memory, with its messages discarded: a
// stranger's damaged file is read as far as it goes, without output.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

#include <string_view>

namespace velbro::pdfmodule {

inline void openQuietly(QPDF& document, std::string_view pdf, const char* description) {
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  document.setLogger(logger);
  document.setSuppressWarnings(true);
  document.processMemoryFile(description, pdf.data(), pdf.size());
}

}  // namespace velbro::pdfmodule
