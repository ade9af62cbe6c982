// The scratch Program Files where a launcher started by a test finds its program, which every
// end-to-end test uses.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test {

// Where a launcher started from here looks for its program, and a record of every start of the
// helper, in a scratch folder. The Program Files is the scratch folder's own, which this
// process's environment names until the end of the scope; under WoW64, where the launcher gets
// the 32-bit Program Files whatever its parent sets, it is that real folder, whose program the
// stage removes as it begins and ends (so the tests that use it there run one at a time).
class ProgramFilesStage {
 public:
  ProgramFilesStage();
  ProgramFilesStage(const ProgramFilesStage&) = delete;
  ProgramFilesStage& operator=(const ProgramFilesStage&) = delete;
  ~ProgramFilesStage();

  // Ends every helper that was started, and whatever the helper started. Only processes whose
  // program lies in the scratch folder, or is the target, are ended: a process id may be reused.
  void EndStarted() const;
  // How many times the helper started.
  int Starts() const;
  // The end stamps of the helpers that ended by themselves, in milliseconds
  // (tests/support/timed.h).
  std::vector<double> Ends() const;

  test::ScratchFolder folder;
  const bool wow64 = Wow64();
  const std::wstring programFiles =
      wow64 ? Variable(L"ProgramFiles") : folder.Path() + L"\\Program Files";
  const std::wstring target = programFiles + kTarget;
  const std::wstring startsPath = folder.Path() + L"\\starts.txt";
  const std::wstring endsPath = folder.Path() + L"\\ends.txt";

 private:
  // Under WoW64 the value that the system set: the same, for this process alone.
  ScopedVariable programFilesVariable{L"ProgramFiles", programFiles.c_str()};
  ScopedVariable startsVariable{L"HELPER_STARTS", startsPath.c_str()};
  ScopedVariable endsVariable{L"HELPER_ENDS", endsPath.c_str()};
};

}  // namespace test
