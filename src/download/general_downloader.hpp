#pragma once
// Downloads one address into one file: the pre-cache worker's downloader.
#include <string>

namespace orvalin::download {

class DownloadServiceV2 {
 public:
  virtual ~DownloadServiceV2() = default;
  // True when the whole body landed at `path`; on any failure no file is left.
  virtual bool download(const std::string& url, const std::string& path) = 0;
};

class GeneralDownloader final : public DownloadServiceV2 {
 public:
  bool download(const std::string& url, const std::string& path) override;
};

}  // namespace orvalin::download
