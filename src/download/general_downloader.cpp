#include "download/general_downloader.hpp"

#include <memory>

#include "download/http_get.hpp"
#include "download/part_file.hpp"
#include "logging/log.hpp"

namespace orvalin::download {

bool GeneralDownloader::download(const std::string& url, const std::string& path, const GetHeaders& headers) {
  // The file is only created once a 200 answer brings its first block.
  std::unique_ptr<PartFile> file;
  GetHandlers handlers;
  handlers.on_block = [&](std::span<const std::uint8_t> block) {
    if (!file) file = std::make_unique<PartFile>(path);
    file->write(block);
    return true;
  };
  GetResult result = http_get(url, handlers, headers);
  if (result.outcome != GetOutcome::Complete) {
    log::player()->info("预缓存下载失败 (HTTP {}): {}", result.status, result.error);
    return false;
  }
  if (!file) file = std::make_unique<PartFile>(path);  // an empty body is still a complete one
  return file->commit();
}

}  // namespace orvalin::download
