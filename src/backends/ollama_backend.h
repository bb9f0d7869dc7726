#pragma once
// OllamaBackend: the chat endpoint of an Ollama server on the user's
// machine (default http://localhost:11434; trailing "/" removed). POSTs
// {"model", "messages", "stream": false} to "<base>/api/chat"; no key, no
// headers of its own, 300 seconds per phase. The answer is
// message.content (JSON null gives empty text).
//
// `complete` throws std::runtime_error "Could not connect to Ollama at
// {address}. Make sure Ollama is running (run 'ollama serve')." when no
// connection can be made (the net::ConnectError nested as its cause),
// "Ollama API error ({status}): {error text}" for any status but 200,
// "Ollama API returned an unexpected answer: ..." for a success body it
// cannot read and "The reply was larger than 16 MiB"
// (backends/reply_limit.h); time-outs and other transport failures arrive as net::
// errors, Ctrl+C as util::Interrupted.
#include <string>
#include <vector>

#include "backends/llm_backend.h"
#include "backends/timeouts.h"
#include "net/http_client.h"
#include "util/endpoints.h"

namespace olb::backends {

class OllamaBackend : public LLMBackend {
  public:
    explicit OllamaBackend(std::string base_url = std::string(util::OLLAMA_DEFAULT_URL),
                           net::Timeouts timeouts = ollama_timeouts());

    CompletionResult complete(const std::vector<ChatMessage>& messages,
                              const std::string& model) override;
    void close() override { client_.close(); }
    bool is_open() const { return client_.is_open(); }
    // Address, headers and time-outs the HTTP client is (or will be) made with.
    const net::ClientOptions& client_options() const { return client_.options(); }
    const std::string& base_url() const { return client_.options().base_url; }

  private:
    net::HttpClient client_;
};

}  // namespace olb::backends
