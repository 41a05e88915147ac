#pragma once

namespace zid {

// A distribution channel: told of each step of the download-and-install flow as a numbered
// event, it reports the step to its platform. Called on the user-interface thread only.
class IChannelInterFace {
 public:
  // The owner deletes channels through this interface.
  virtual ~IChannelInterFace() = default;

  // Takes the command-line tail (after the program name) and the argument count (program
  // name included). The result is informational; the caller goes on either way.
  virtual bool Init(const char* commandLine, int argumentCount) = 0;
  // Reports event |iEventID| (0-9); other ids are ignored. Returns once the report was sent
  // or has failed; never fails from the caller's point of view.
  virtual void OnEvent(int iEventID) = 0;
};

}  // namespace zid
