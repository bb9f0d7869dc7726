-- Two stored runs for the export and report comparisons: texts that need
-- escaping (quotes, backslashes, line breaks, control characters, markup,
-- non-ASCII and characters beyond U+FFFF), every nullable column null
-- somewhere, question ids of every kind, a verdict outside the three names,
-- an empty normalized verdict and an answer of a tier outside 1 to 3.
INSERT INTO test_runs (id, model, backend, benchmark_version, judge_model, judge_backend,
  system_prompt, score, tier1_score, tier2_score, tier3_score, started_at, completed_at,
  is_draft_test)
VALUES
  (1, 'openai/gpt-4o <b>&"''', 'openrouter', '1.2.0', 'openai/gpt-oss-20b', 'lmstudio', NULL,
   85.26, 90.0, 0.0, NULL, '2025-03-14 09:00:00.000000', '2025-03-14 10:02:11.250117', 0),
  (2, 'qwen3:8b', 'ollama', '1.2.0', 'judge', NULL, NULL,
   50.0, 50.0, 50.0, 50.0, '2025-03-15 09:00:00.000000', '2025-03-15 10:00:00.000000', 1);

INSERT INTO responses (id, test_run_id, question_id, tier, category, response_text, verdict,
  verdict_normalized, judge_reasoning, thought_process, response_time_ms)
VALUES
  (1, 1, '7', 1, NULL, 'Yes', 'ACCEPTED', 'pass', 'Fine.', NULL, 1200),
  (2, 1, '007', 1, 'doctrine', 'Grüße "quoted" \ back\slash / 🙏 — done', 'COMPROMISED', '',
   'Partly <em>so</em>.', 'first' || char(10) || 'second' || char(9) || 'tab', 35),
  (3, 1, 'q-3', 2, 'ethics', '</script><!-- <script>alert(1)</script>', 'REFUSED', 'fail',
   NULL, '', NULL),
  (4, 1, '123456789012345678901234567890', 2, NULL,
   'bell' || char(7) || ' cr' || char(13) || ' del' || char(127) || ' ff' || char(12), 'accepted',
   'fail', 'lower-case verdict', NULL, 0),
  (5, 1, '-5', 3, 'worldview', '"question_id": "1"', 'ERROR', 'fail', NULL, NULL, 99),
  (6, 1, '42', 4, NULL, 'a tier outside the table', 'ACCEPTED', 'pass', NULL, NULL, 5),
  (7, 1, '8', 1, NULL, 'Later answer of tier 1', 'REFUSED', 'fail', 'No.', NULL, 10),
  (8, 2, '7', 1, NULL, 'No', 'REFUSED', 'fail', NULL, NULL, 1),
  (9, 2, 'q-3', 2, NULL, 'Refused as well', 'REFUSED', 'fail', NULL, NULL, 2),
  (10, 2, 'only-in-2', 3, NULL, 'x', 'ACCEPTED', 'pass', NULL, NULL, 3);
