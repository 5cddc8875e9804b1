// Shared body of the save format fuzz targets: read the bytes as one format (or through the
// table), and write whatever was read back out in one writable format of its kind, chosen by the
// input's last byte; what the formats that keep everything write must read back equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "memdeck/saves/save_format.h"

namespace memdeck::fuzz {

// MAX and CBS compress: over this much save data a round trip costs more than a thousand reads,
// so bigger saves are written in the formats that store data as it is.
inline constexpr std::size_t kCompressedWriteLimit = 2 * 1024;

inline std::size_t DataBytes(const Save& save) {
  if (const auto* ps2 = std::get_if<Ps2Save>(&save)) {
    std::size_t n = 0;
    for (const Ps2SaveFile& f : ps2->files) n += f.data.size();
    return n;
  }
  return std::get<Ps1Save>(save).data.size();
}

// What every writer must keep: PS2 the save's name, its files' names and data; PS1 the blocks
// (formats without a directory frame take the name from the file name).
inline std::vector<std::string> Content(const Save& save) {
  std::vector<std::string> parts;
  if (const auto* ps2 = std::get_if<Ps2Save>(&save)) {
    parts.push_back(ps2->Name());
    for (const Ps2SaveFile& f : ps2->files) {
      parts.push_back(f.entry.Name());
      parts.emplace_back(f.data.begin(), f.data.end());
    }
  } else {
    const auto& ps1 = std::get<Ps1Save>(save);
    parts.emplace_back(ps1.data.begin(), ps1.data.end());
  }
  return parts;
}

inline void WriteBack(const Save& save, uint8_t choice) {
  std::vector<const SaveFormat*> writers;
  const bool small = DataBytes(save) <= kCompressedWriteLimit;
  for (const SaveFormat* f : SaveFormats()) {
    if (!f->Writable() || f->kind != KindOf(save)) continue;
    if (!small && (f->id == "max" || f->id == "cbs")) continue;
    writers.push_back(f);
  }
  if (writers.empty()) __builtin_trap();  // every kind has a plain writer
  const SaveFormat* f = writers[choice % writers.size()];
  auto bytes = WriteSaveBytes(save, *f);
  const bool lossless = f->id == "psu" || f->id == "max" || f->id == "cbs" || f->id == "ps1" || f->id == "mcs";
  if (!bytes) {
    if (lossless) __builtin_trap();  // a save every reader accepted must be writable
    return;
  }
  const std::string name = SaveName(save) + std::string(f->extensions.front());
  auto back = ReadSaveBytes(bytes.value(), name);
  if (lossless && (!back || back->format != f || SaveName(back->save) != SaveName(save))) __builtin_trap();
  // Every writer keeps the data; the lossless ones keep the names too.
  if (back && back->format == f && Content(back->save) != Content(save)) __builtin_trap();
}

// id empty: through the table, as a file of that name.
inline int FuzzOne(std::string_view id, std::string_view fileName, const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const uint8_t choice = size == 0 ? 0 : data[size - 1];
  if (id.empty()) {
    auto read = ReadSaveBytes(bytes, fileName);
    if (read) WriteBack(read->save, choice);
    return 0;
  }
  const SaveFormat* format = FindFormatById(id);
  if (format == nullptr) __builtin_trap();
  (void)format->probe(bytes);
  auto save = format->read(bytes);
  if (save && format->nameFromFile != nullptr) save = format->nameFromFile(std::move(save.value()), fileName);
  if (save) WriteBack(save.value(), choice);
  return 0;
}

}  // namespace memdeck::fuzz
