#include "common/http.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "util/env.h"

namespace corvane {
namespace {

// The client takes its proxy from the environment facade, and its no-proxy list with it.
TEST(HttpGet, UsesTheProxyTheEnvironmentNames) {
  test::LoopbackServer proxy;
  const std::string target = "http://127.0.0.1:9/release.json";  // nothing listens there
  proxy.route(target, {200, "{\"via\":\"proxy\"}"});
  env_set("http_proxy", proxy.base());
  std::string body;
  HttpOutcome got = http_get_text({target, {{"Accept", "application/json"}}}, body, 1000);
  ASSERT_TRUE(got.ok()) << got.error.full();
  EXPECT_EQ(body, "{\"via\":\"proxy\"}");
  env_set("NO_PROXY", "127.0.0.1");
  got = http_get_text({target, {}}, body, 1000);
  EXPECT_EQ(got.failure, HttpFailure::Request);
  env_unset("http_proxy");
  env_unset("NO_PROXY");
  EXPECT_EQ(proxy.requested_paths(), std::vector<std::string>{target});
}

}  // namespace
}  // namespace corvane
