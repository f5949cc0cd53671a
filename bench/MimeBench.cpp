// Throughput of message parsing and HTML-to-text conversion.
// Goals: a 10 MB message with a large base64 attachment at 50 MB/s or
// more (parsed and every leaf decoded, as loading does), and a 200 KB HTML
// body at 20 MB/s or more.
#include "DocumentKit/HTMLText.h"
#include "DocumentKit/MIMEParser.h"
#include "VelbroCore/Text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace velbro {
namespace {

// Builds base64-like text from a linear congruential generator seeded with 12345, using bits 16 to
// 21 of each state as the alphabet index and adding CRLF after every 19 groups (76 characters).
// For 7,600,000 bytes that is 2,533,333 groups, 10,133,332 characters and 133,333 line breaks.
std::string base64Lines(std::size_t binaryBytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The second term counts one CRLF per 57 binary bytes, which is one full 76-character line; the
  // 8 is slack.
  out.reserve(binaryBytes / 3 * 4 + binaryBytes / 57 * 2 + 8);
  std::uint32_t state = 12345;
  std::size_t column = 0;
  // Only whole 3-byte groups are emitted, so a remainder of one or two bytes is dropped and no '='
  // padding appears.
  for (std::size_t i = 0; i < binaryBytes / 3; ++i) {
    for (int k = 0; k < 4; ++k) {
      state = state * 1103515245u + 12345u;
      out.push_back(alphabet[(state >> 16) & 63]);
    }
    column += 4;
    if (column == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  return out;
}

// A function-local static: the roughly 10 MB message is built once, on first use, outside every
// timed loop, and both parse benchmarks share it.
const std::string& tenMegabyteMessage() {
  static const std::string message = [] {
    std::string m =
        "From: =?UTF-8?B?TcO8bGxlciBHbWJI?= <rechnung@example.de>\r\n"
        "Subject: =?ISO-8859-9?Q?Fatura_=DEubat?= 2024\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer-boundary\"\r\n\r\n"
        "--outer-boundary\r\n"
        "Content-Type: multipart/alternative; boundary=\"inner-boundary\"\r\n\r\n"
        "--inner-boundary\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nSumme: 12,50 =80\r\n"
        "--inner-boundary\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Summe 12,50 &euro;</p>\r\n"
        "--inner-boundary--\r\n"
        "--outer-boundary\r\n"
        "Content-Type: application/pdf; name=\"=?UTF-8?Q?Fatura_=C5=9Eubat.pdf?=\"\r\n"
        "Content-Disposition: attachment; filename=\"=?UTF-8?Q?Fatura_=C5=9Eubat.pdf?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    // 7,600,000 binary bytes make about 10.4 MB of lines, which puts the whole message near the 10
    // MB goal size.
    m += base64Lines(7'600'000);
    m += "\r\n--outer-boundary--\r\n";
    return m;
  }();
  return message;
}

void BM_MimeParse(benchmark::State& state) {
  const std::string& message = tenMegabyteMessage();
  for (auto _ : state) {
    MIMEPart root = MIMEParser::parse(message);
    benchmark::DoNotOptimize(root);
  }
  // Throughput counts the full message once per iteration, so the reported rate can be read
  // directly against the 50 MB/s goal.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_MimeParse)->Unit(benchmark::kMillisecond);

void BM_MimeParseAndDecode(benchmark::State& state) {
  const std::string& message = tenMegabyteMessage();
  for (auto _ : state) {
    MIMEPart root = MIMEParser::parse(message);
    // Each leaf is decoded and its file name is asked for, as loading does. The file name covers
    // the RFC 2047 encoded name.
    for (const MIMEPart* leaf : root.leaves()) {
      std::string bytes = leaf->decodedBody();
      benchmark::DoNotOptimize(bytes);
      benchmark::DoNotOptimize(leaf->fileName());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_MimeParseAndDecode)->Unit(benchmark::kMillisecond);

std::u16string htmlBody(std::size_t targetBytes) {
  std::string h =
      "<!DOCTYPE html><html><head><title>Invoice</title><style>td{padding:2px}</style></head><body>\n"
      "<script>var x = \"<b>ignored</b>\";</script>\n";
  // Rows are appended until the size reaches the target, so the body can overshoot 200 KB by up to
  // one row.
  for (int row = 0; h.size() < targetBytes; ++row) {
    h += "<!-- row " + std::to_string(row) + " -->\n<tr>\n  <td>Item " + std::to_string(row) +
         " &amp; more</td>\n  <td class=\"qty\">3</td>\n  <td>&euro;&nbsp;12,50</td>\n  <td>&#8364;&#x20;37,50</td>\n"
         "</tr>\n<p>Smith &amp; Sons Ltd &middot; Market Street 5 &mdash; AT&T</p><br>\n";
  }
  h += "</body></html>\n";
  return toUtf16(h);
}

void BM_HtmlToText(benchmark::State& state) {
  const std::u16string html = htmlBody(200 * 1024);
  for (auto _ : state) {
    std::u16string text = HTMLText::toText(html);
    benchmark::DoNotOptimize(text);
  }
  // The source is ASCII: one byte per UTF-16 unit.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velbro
