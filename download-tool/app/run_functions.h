#pragma once
// The tool's functions as start-up runs them outside the main dialog, and the main dialog's
// entry. Each leaves its error word in g_ErrorCode (0 on success). `with_window`: verbose mode,
// with a progress window; without: silent mode, no window and no window system. Main thread.

namespace vosik {

// Function 1: reads the download parameter file, checks and loads the image, then updates the
// unit (in verbose mode under the modal progress window, which runs the update on a worker).
void RunFirmwareUpdate(bool with_window);
// Function 3: reads the SSW file and writes its switches to the unit (bill main or coin main).
void RunSswSetting(bool with_window);
// Dialog mode: the main dialog, preselecting the function and the log entry.
void RunMainDialog(int function, int log_index);

}  // namespace vosik
