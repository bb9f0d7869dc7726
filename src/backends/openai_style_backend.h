#pragma once
// OpenAIStyleBackend: the chat-completions protocol that OpenAI, OpenRouter
// and LM Studio share. One POST of {"model", "messages"} to
// "<base>/chat/completions"; only status 200 is success, and the answer is
// choices[0].message.content (JSON null gives empty text). The services
// differ in address, headers, time-outs, model naming and error wording,
// which the subclasses supply.
//
// `complete` throws std::runtime_error "{service} API error ({status}):
// {error text}" for any other status, "{service} API returned an
// unexpected answer: ..." for a success body it cannot read and "The reply
// was larger than 16 MiB" (backends/reply_limit.h); transport
// failures arrive as net:: errors (unless a subclass translates them) and
// Ctrl+C as util::Interrupted.
#include <string>
#include <vector>

#include "backends/llm_backend.h"
#include "net/http_client.h"

namespace olb::backends {

class OpenAIStyleBackend : public LLMBackend {
  public:
    CompletionResult complete(const std::vector<ChatMessage>& messages,
                              const std::string& model) override;
    void close() override { client_.close(); }

    // True between the first `complete` and `close`.
    bool is_open() const { return client_.is_open(); }
    const std::string& base_url() const { return client_.options().base_url; }
    // Address, headers and time-outs the HTTP client is (or will be) made with.
    const net::ClientOptions& client_options() const { return client_.options(); }

    // The model name as it is sent to the service.
    virtual std::string model_name(const std::string& model) const { return model; }

  protected:
    OpenAIStyleBackend(std::string service, std::string base_url, net::Headers headers,
                       net::Timeouts timeouts);

    const std::string& service() const { return service_; }
    // The message of a call answered with a status other than 200.
    virtual std::string status_error(long status, const std::string& error_text) const;
    // Sends the request body; a subclass may translate transport failures.
    virtual net::Response send(net::HttpClient& client, std::string body);

  private:
    std::string service_;
    net::HttpClient client_;
};

}  // namespace olb::backends
