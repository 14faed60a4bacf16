#include "app/Feature.h"

namespace zrkview {

std::vector<std::unique_ptr<Feature>> MakeFeatures() {
  std::vector<std::unique_ptr<Feature>> features;
  // Preview before browse: the preview engine must be running before a selection shows.
  features.push_back(MakeShellFeature());
  features.push_back(MakePreviewFeature());
  features.push_back(MakeBrowseFeature());
  features.push_back(MakeExportFeature());
  features.push_back(MakeEditFeature());
  features.push_back(MakePatchFeature());
  features.push_back(MakeReshapeFeature());
  return features;
}

}  // namespace zrkview
