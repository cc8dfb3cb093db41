# Files that a unity build compiles on their own: each defines a file-local name (a constant, a
# helper, a table row type) that a neighbour in the same target defines too, so the two cannot
# share one compile (registry_posix.cpp instead gives a header's type a file-local member, which
# the compiler accepts without a warning only in a compile of its own). A new clash shows as a redefinition or ambiguity error in a Unity/unity_N
# file: rename the name, or add the file here.
function(ostrel_compile_alone target)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

ostrel_compile_alone(control_object_test
  tools/control-object/tests/program_test.cpp)
ostrel_compile_alone(machine_simulator
  tools/machine-simulator/read_commands.cpp
  tools/machine-simulator/relay_reply.cpp
  tools/machine-simulator/setting_commands.cpp)
ostrel_compile_alone(machine_simulator_test
  tools/machine-simulator/tests/in_process_stream_test.cpp
  tools/machine-simulator/tests/pty_transport_test.cpp
  tools/machine-simulator/tests/read_commands_test.cpp
  tools/machine-simulator/tests/setting_commands_test.cpp
  tools/machine-simulator/tests/socket_transport_test.cpp)
ostrel_compile_alone(ml_link
  machine-link/link/line_link.cpp
  machine-link/link/link_startup.cpp)
ostrel_compile_alone(ml_link_test
  machine-link/link/tests/reply_frame_test.cpp)
ostrel_compile_alone(ml_machine_log
  machine-link/machine-log/kq_binary_log.cpp)
ostrel_compile_alone(ml_machine_log_test
  machine-link/machine-log/tests/binary_log_test.cpp)
ostrel_compile_alone(ml_relay
  machine-link/relay/relay_packed.cpp)
ostrel_compile_alone(platform
  platform/files/files_posix.cpp
  platform/messages/messages_posix.cpp
  platform/pipe/pipe_posix.cpp
  platform/process/process_posix.cpp
  platform/profile/profile_posix.cpp
  platform/registry/registry_posix.cpp)
ostrel_compile_alone(platform_pipe_test
  platform/pipe/tests/message_pipe_test.cpp)
ostrel_compile_alone(so_cash_test
  service-object/core/tests/deposit_methods_test.cpp)
ostrel_compile_alone(so_core
  service-object/core/status_evaluator.cpp
  service-object/direct-io/guidance/log_read.cpp)
ostrel_compile_alone(so_direct_io_test
  service-object/direct-io/tests/direct_io_settings_test.cpp)
ostrel_compile_alone(so_logs_test
  service-object/logs/tests/cash_hist_log_test.cpp)
ostrel_compile_alone(vosik_engine
  download-tool/port/com_serial.cpp
  download-tool/unit/unit_commands.cpp
  download-tool/update/firmware_update.cpp)
ostrel_compile_alone(vosik_ssw
  download-tool/ssw/shared_texts.cpp)
ostrel_compile_alone(vosik_ssw_test
  download-tool/ssw/tests/ssw_menu_test.cpp)
