#pragma once
// Downloads one address into one file: the pre-cache worker's downloader.
#include <string>

#include "download/http_get.hpp"

namespace orvalin::download {

class DownloadServiceV2 {
 public:
  virtual ~DownloadServiceV2() = default;
  // True when the whole body landed at `path`; on any failure no file is left.
  virtual bool download(const std::string& url, const std::string& path, const GetHeaders& headers = {}) = 0;
};

class GeneralDownloader final : public DownloadServiceV2 {
 public:
  bool download(const std::string& url, const std::string& path, const GetHeaders& headers = {}) override;
};

}  // namespace orvalin::download
