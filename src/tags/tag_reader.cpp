/*
 * Opens an audio file with TagLib, gathers its text fields, length, lyrics and cover into one
 * record, and turns records into JSON. read_file_tags installs the process-wide text handlers
 * before it opens a file, because TagLib calls them while it parses. read_into then merges the
 * file's tags into one property map, picks the fields from it, and hands the embedded picture to
 * the CoverStore. Exceptions derived from std::exception end in the record's error field, so such
 * a file does not stop read_many.
 */
#include "tags/tag_reader.hpp"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "logging/log.hpp"
#include "tags/legacy_text.hpp"

namespace orvalin::tags {
namespace {

// A text field longer than this is damage, not a title.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
// Lyrics are longer than titles, but not this long.
constexpr std::size_t kMaxLyricsBytes = 1024 * 1024;

// Borrows the vector's bytes, so the vector must outlive the view.
std::string_view view(const TagLib::ByteVector& v) { return {v.data(), v.size()}; }

// decode_legacy_text returns UTF-8, and the String must be told so, since it takes bytes as
// Latin-1 by default.
TagLib::String legacy(const TagLib::ByteVector& data) {
  return TagLib::String(decode_legacy_text(view(data)), TagLib::String::UTF8).stripWhiteSpace();
}

struct Id3v1Text final : TagLib::ID3v1::StringHandler {
  TagLib::String parse(const TagLib::ByteVector& data) const override { return legacy(data); }
};
struct Id3v2Latin1Text final : TagLib::ID3v2::Latin1StringHandler {
  TagLib::String parse(const TagLib::ByteVector& data) const override { return legacy(data); }
};
struct RiffInfoText final : TagLib::RIFF::Info::StringHandler {
  TagLib::String parse(const TagLib::ByteVector& data) const override { return legacy(data); }
};
// TagLib reports damaged frames on standard error; they go to our log instead.
struct DebugToLog final : TagLib::DebugListener {
  void printMessage(const TagLib::String& msg) override {
    auto text = msg.to8Bit(true);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    log::lib()->debug("TagLib: {}", text);
  }
};

void install_text_handlers() {
  static std::once_flag once;
  // TagLib keeps only the raw pointers, so the handlers are static and live on after this call.
  // The setters change global state, which is why they run once.
  std::call_once(once, [] {
    static const Id3v1Text id3v1;
    static const Id3v2Latin1Text id3v2;
    static const RiffInfoText info;
    static DebugToLog debug;
    TagLib::ID3v1::Tag::setStringHandler(&id3v1);
    TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
    TagLib::RIFF::Info::Tag::setStringHandler(&info);
    TagLib::setDebugListener(&debug);
  });
}

std::optional<std::string> text(const TagLib::String& s, std::size_t limit = kMaxFieldBytes) {
  auto utf8 = s.stripWhiteSpace().to8Bit(true);
  // The size is in UTF-8 bytes. Text over the limit is dropped whole, not cut, so no character is
  // ever split.
  if (utf8.empty() || utf8.size() > limit) return std::nullopt;
  return utf8;
}

std::optional<std::string> first(const TagLib::PropertyMap& props, const char* key) {
  auto it = props.find(key);
  if (it == props.end()) return std::nullopt;
  // Blank or oversized values are passed over, so the first usable one wins.
  for (const auto& value : it->second)
    if (auto t = text(value)) return t;
  return std::nullopt;
}

// "3/12" and "03" both give 3.
std::optional<std::uint32_t> leading_number(const std::optional<std::string>& s, std::size_t max_digits) {
  if (!s) return std::nullopt;
  std::uint32_t n = 0;
  std::size_t digits = 0;
  for (char c : *s) {
    // The digit limit takes the year out of an unbroken date: "20240115" with a limit of 4 stops
    // at 2024. It also keeps n from overflowing, as four digits give at most 9999.
    if (!std::isdigit(static_cast<unsigned char>(c)) || digits == max_digits) break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    ++digits;
  }
  // Zero counts as absent, so "0/12" gives nothing, and so does text with no leading digit, such
  // as "A1".
  if (digits == 0 || n == 0) return std::nullopt;
  return n;
}

std::optional<std::string> lyrics_of(const TagLib::PropertyMap& props) {
  // A described USLT frame shows up as "LYRICS:<description>".
  for (const auto& [key, values] : props) {
    // The map is sorted by key, so LYRICS is tried before any LYRICS:<description>, and
    // UNSYNCEDLYRICS comes last.
    if (key != "LYRICS" && key != "UNSYNCEDLYRICS" && !key.startsWith("LYRICS:")) continue;
    for (const auto& value : values)
      if (auto t = text(value, kMaxLyricsBytes)) return t;
  }
  return std::nullopt;
}

// A front cover wins wherever it stands in the list; otherwise the first picture with data is
// used.
std::optional<TagLib::ByteVector> id3v2_picture(TagLib::ID3v2::Tag* tag) {
  if (!tag) return std::nullopt;
  std::optional<TagLib::ByteVector> any;
  for (auto* frame : tag->frameList("APIC")) {
    // A frame with this ID can still be of another class, such as an UnknownFrame when TagLib
    // could not decrypt it.
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!pic || pic->picture().isEmpty()) continue;
    if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return pic->picture();
    if (!any) any = pic->picture();
  }
  return any;
}

std::optional<TagLib::ByteVector> flac_picture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  std::optional<TagLib::ByteVector> any;
  for (auto* pic : pictures) {
    if (!pic || pic->data().isEmpty()) continue;
    if (pic->type() == TagLib::FLAC::Picture::FrontCover) return pic->data();
    if (!any) any = pic->data();
  }
  return any;
}

std::optional<TagLib::ByteVector> embedded_picture(TagLib::File* file) {
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) return id3v2_picture(mp3->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    // The file's own picture blocks are preferred to those inside its comment.
    if (auto p = flac_picture(flac->pictureList())) return p;
    if (auto* xiph = flac->xiphComment()) return flac_picture(xiph->pictureList());
    return std::nullopt;
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    auto* tag = mp4->tag();
    if (!tag || !tag->contains("covr")) return std::nullopt;
    // MP4 art does not say which picture is the front cover, so the first one with data is taken.
    for (const auto& art : tag->item("covr").toCoverArtList())
      if (!art.data().isEmpty()) return art.data();
    return std::nullopt;
  }
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
    return wav->hasID3v2Tag() ? id3v2_picture(wav->ID3v2Tag()) : std::nullopt;
  if (auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
    return ogg->tag() ? flac_picture(ogg->tag()->pictureList()) : std::nullopt;
  return std::nullopt;
}

// A file may carry several tags (ID3v2 naming only the encoder beside an ID3v1 tag with
// the title, say): each field comes from the first tag that has it.
TagLib::PropertyMap merged_properties(TagLib::File* file) {
  // The order of the push_back calls is the order of preference, because the merge below keeps
  // what an earlier map put in.
  std::vector<TagLib::PropertyMap> maps;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // TagLib can hold an empty tag object where the file has none, so the tests ask what is really
    // in the file.
    if (mp3->hasID3v2Tag()) maps.push_back(mp3->ID3v2Tag()->properties());
    if (mp3->hasAPETag()) maps.push_back(mp3->APETag()->properties());
    if (mp3->hasID3v1Tag()) maps.push_back(mp3->ID3v1Tag()->properties());
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) maps.push_back(wav->ID3v2Tag()->properties());
    if (wav->hasInfoTag()) maps.push_back(wav->InfoTag()->properties());
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (flac->hasXiphComment()) maps.push_back(flac->xiphComment()->properties());
    if (flac->hasID3v2Tag()) maps.push_back(flac->ID3v2Tag()->properties());
    if (flac->hasID3v1Tag()) maps.push_back(flac->ID3v1Tag()->properties());
  }
  // Reached by formats not named above, such as MP4 and Ogg Vorbis, and by files without any of
  // the listed tags.
  if (maps.empty()) return file->properties();
  TagLib::PropertyMap merged;
  // A field's whole value list comes from one tag; lists are not joined. With TITLE in both ID3v2
  // and ID3v1, the ID3v1 one, which holds at most 30 bytes, is ignored.
  for (const auto& map : maps)
    for (const auto& [key, values] : map)
      if (!merged.contains(key) && !values.isEmpty()) merged.insert(key, values);
  return merged;
}

void read_into(FileTags& out, const CoverStore& covers) {
  // A FIFO or a device would block the reader, and a NUL would cut the path short.
  std::error_code ec;
  // With ec passed, a missing or unreachable path gives false instead of an exception.
  if (out.path.find('\0') != std::string::npos || !std::filesystem::is_regular_file(out.path, ec)) {
    out.error = "not a file";
    return;
  }
  TagLib::FileRef ref(out.path.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.file()->isValid()) {
    out.error = "unreadable";
    return;
  }
  // An unknown length stays empty instead of reading as 0, and a negative one never reaches the
  // unsigned cast.
  if (auto* props = ref.audioProperties(); props && props->lengthInMilliseconds() > 0)
    out.duration_ms = static_cast<std::uint64_t>(props->lengthInMilliseconds());

  auto map = merged_properties(ref.file());
  out.title = first(map, "TITLE");
  out.album = first(map, "ALBUM");
  out.album_artist = first(map, "ALBUMARTIST");
  // Artists keep their order in the file without repeats: A, B, A gives A, B. The comparison is
  // exact, so spellings that differ in case both stay.
  if (auto it = map.find("ARTIST"); it != map.end())
    for (const auto& value : it->second)
      if (auto t = text(value);
          t && std::find(out.artists.begin(), out.artists.end(), *t) == out.artists.end())
        out.artists.push_back(*t);
  out.track = leading_number(first(map, "TRACKNUMBER"), 4);
  out.year = leading_number(first(map, "DATE"), 4);
  out.lyrics = lyrics_of(map);

  // picture is a named variable because view only borrows its bytes during the call. If store
  // refuses them, cover stays empty and error is not set.
  if (auto picture = embedded_picture(ref.file()))
    if (auto stored = covers.store(view(*picture))) out.cover = stored->string();
}

nlohmann::ordered_json opt(const auto& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

}  // namespace

FileTags read_file_tags(const std::string& path, const CoverStore& covers) {
  install_text_handlers();
  FileTags out;
  // Set before reading starts, so a record with an error still names its file.
  out.path = path;
  try {
    read_into(out, covers);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

nlohmann::ordered_json to_json(const FileTags& t) {
  // A list of pairs that each start with a string becomes a JSON object, and ordered_json keeps
  // the keys in this order.
  return {{"path", t.path},
          {"title", opt(t.title)},
          {"artists", t.artists},
          {"album", opt(t.album)},
          {"album_artist", opt(t.album_artist)},
          {"track", opt(t.track)},
          {"year", opt(t.year)},
          {"duration_ms", opt(t.duration_ms)},
          {"cover", opt(t.cover)},
          {"lyrics", opt(t.lyrics)},
          {"error", opt(t.error)}};
}

nlohmann::ordered_json read_many(const std::vector<std::string>& paths, const std::string& cover_dir) {
  // An empty cover_dir turns covers off, since store returns nothing for an empty folder.
  CoverStore covers{cover_dir};
  // Starts as an array so that an empty paths list gives [] and not null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& path : paths) out.push_back(to_json(read_file_tags(path, covers)));
  return out;
}

}  // namespace orvalin::tags
