// What the configuration tool writes is what the service object reads: a device made by the
// documented key step, edited and saved by the tool, opens with the service's registry reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "configuration-tool/settings/device_keys.h"
#include "configuration-tool/settings/setting_values.h"
#include "service-object/config/registry_config.h"

namespace ondara {
namespace {

class ServiceReadsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ondara_service_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  platform::Registry Reg() const { return platform::Registry((dir_ / "registry.reg").string()); }
  std::string LogDir() const { return (dir_ / "logs").string(); }

  std::filesystem::path dir_;
};

TEST_F(ServiceReadsToolTest, ANewDeviceOpensBeforeAndAfterTheToolEditsIt) {
  NewDevice device;
  device.logical_device_name = "Till 1";
  device.device_key_name = "BelmiQN-710";
  device.device_name = "BelmiQN-710";
  device.log_dir = LogDir();
  ASSERT_TRUE(MakeDeviceKeys(Reg(), device));

  RegistrySettings settings;
  EXPECT_TRUE(ReadRegistrySettings(Reg(), "BelmiQN-710", &settings).ok);
  EXPECT_TRUE(settings.no_device);

  CSettingValues values;
  std::string compatibility;
  ASSERT_EQ(LoadSettings(Reg(), &values, &compatibility), LoadStatus::kOk);
  OndaraFields fields = ShowSettings(values).fields;
  fields.port = "PIPE";
  fields.choices[1003] = 1;     // 4800
  fields.choices[1076] = 0;     // Delayed
  fields.choices[1081] = 0;     // BeginDepositPreCheck: check
  fields.choices[1084] = 1;     // AutoNego off
  fields.choices[1099] = 1;     // DataEventLog off
  fields.log_save_date = 3;
  ASSERT_EQ(SaveSettings(Reg(), TakeSettings(fields, values), "21"), SaveStatus::kOk);

  RegistrySettings edited;
  const RegistryReadResult read = ReadRegistrySettings(Reg(), "BelmiQN-710", &edited);
  ASSERT_TRUE(read.ok) << read.failure_text;
  EXPECT_EQ(edited.port_name, "PIPE");
  EXPECT_FALSE(edited.no_device);
  EXPECT_EQ(edited.baud_rate, 4800u);
  EXPECT_EQ(edited.direct_io_event_timing, RegistrySettings::DirectIOEventTiming::kDelayed);
  EXPECT_TRUE(edited.begin_deposit_pre_check);
  EXPECT_FALSE(edited.auto_nego);
  EXPECT_FALSE(edited.data_event_log);
  EXPECT_EQ(edited.log_save_date, 3);
  EXPECT_EQ(edited.compatibility, 0x21u);
  EXPECT_EQ(edited.device_name, "BelmiQN-710");
  EXPECT_TRUE(edited.write_log);

  // The service object's own write-back and the tool's next save keep each other's values.
  ASSERT_TRUE(WriteBackBaudRate(Reg(), "BelmiQN-710", 9600));
  CSettingValues reloaded;
  ASSERT_EQ(LoadSettings(Reg(), &reloaded, &compatibility), LoadStatus::kOk);
  EXPECT_EQ(reloaded.Text("Baudrate"), "9600");
  EXPECT_EQ(compatibility, "21");
}

}  // namespace
}  // namespace ondara
