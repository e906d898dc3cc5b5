#!/usr/bin/env python3
"""The account website in a real browser: headless Chromium, driven by Selenium, against a
lintor-server started on free loopback ports.

A couple registers, pairs, hands each login to the desktop, unpairs and pairs again, at desktop
and at phone width; the refusals of every form are read as the user reads them. Every click on a
submit button must make the browser send its POST and load the answer: a form that silently does
nothing fails. Pages must not trip the Content-Security-Policy, and at phone width nothing may be
wider than the screen. Screenshots of every page go to --shots for review.

Usage: tst_website_browser.py --server BUILD/bin/lintor-server --shots DIR [unittest options]
"""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
WAIT_SECONDS = 20
PHONE = {"width": 390, "height": 844}
DESKTOP = {"width": 1280, "height": 900}

ARGS = None  # the parsed command line


class Site:
    """One lintor-server on free ports over a temporary data folder."""

    def __init__(self, binary):
        self.data = tempfile.mkdtemp(prefix="lintor-web-data-")
        self.log_path = os.path.join(self.data, "server.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [binary, "--data", self.data, "--api-port", "0", "--web-port", "0", "--object-port", "0", "--cdn-port", "0"],
            stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + WAIT_SECONDS
        line = ""
        while time.monotonic() < deadline and self.process.poll() is None:
            with open(self.log_path) as log:
                line = log.readline()
            if line.endswith("\n"):
                break
            time.sleep(0.05)
        match = re.search(r"API (http://\S+), WebSocket \S+, website (http://\S+)$", line.strip())
        if not match:
            self.stop()
            raise RuntimeError("lintor-server did not start: " + line)
        self.api = match.group(1)
        self.web = match.group(2).rstrip("/")

    def stop(self):
        """Stops the server as SIGTERM does in use; its exit code and everything it wrote."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        with open(self.log_path, errors="replace") as log:
            output = log.read()
        shutil.rmtree(self.data, ignore_errors=True)
        return self.process.returncode, output

    def api_call(self, method, path, token):
        """Calls the REST API the way the desktop client does; (status, JSON body)."""
        request = urllib.request.Request(self.api + path, method=method, data=b"" if method == "POST" else None,
                                         headers={"Authorization": "Bearer " + token,
                                                  "X-Client-Version": "0.9.7"})
        try:
            with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as answer:
                return answer.status, json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as refusal:
            return refusal.code, json.loads(refusal.read() or b"null")

    def desktop_login(self, activation_link):
        """Exchanges the grant of a kezu:// link for a desktop session; the session token."""
        match = re.fullmatch(r"kezu://login\?token=([A-Za-z0-9_%-]+)(&instance=.*)?", activation_link)
        assert match, "not an activation link: " + activation_link
        grant = urllib.request.unquote(match.group(1))
        status, body = self.api_call("POST", "/api/auth/desktop-session", grant)
        assert status == 200, (status, body)
        return body["token"]

    def me(self, token):
        status, body = self.api_call("GET", "/api/me", token)
        assert status == 200, (status, body)
        return body


class Browser:
    """One Chromium with a profile of its own (its own cookies), at desktop or phone width."""

    def __init__(self, test, site, phone):
        self.test = test
        self.site = site
        self.phone = phone
        self.profile = tempfile.mkdtemp(prefix="lintor-web-chromium-")
        # Chromium hands kezu:// links to the system's xdg-open: a stand-in records them instead
        # of starting a desktop pet that may be registered on this machine.
        self.opener = os.path.join(self.profile, "bin")
        self.opened_file = os.path.join(self.profile, "opened.txt")
        os.makedirs(self.opener)
        with open(os.path.join(self.opener, "xdg-open"), "w") as stub:
            stub.write('#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$LINTOR_TEST_OPENED"\n')
        os.chmod(os.path.join(self.opener, "xdg-open"), 0o755)
        environment = dict(os.environ, PATH=self.opener + os.pathsep + os.environ.get("PATH", ""),
                           LINTOR_TEST_OPENED=self.opened_file)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        size = PHONE if phone else DESKTOP
        # The sandbox cannot start as root (CI); this browser only ever visits our loopback server.
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                         "--lang=zh-CN", "--user-data-dir=" + self.profile,
                         "--window-size=%d,%d" % (size["width"], size["height"])):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # As if the user had ticked "always allow" for kezu:// links from our site: without it
        # Chromium asks first, in a dialog that a headless browser never shows and that holds
        # back every later click of the tab.
        options.add_experimental_option("prefs", {"protocol_handler": {
            "allowed_origin_protocol_pairs": {site.web: {"kezu": True}}}})
        try:
            self.driver = webdriver.Chrome(
                service=Service(executable_path=CHROMEDRIVER, env=environment), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        if phone:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": PHONE["width"], "height": PHONE["height"], "deviceScaleFactor": 2, "mobile": True})
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.shot_count = 0

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    # Looking at the page.

    def path(self):
        return re.sub(r"^https?://[^/]+", "", self.driver.current_url)

    def text(self, selector="main"):
        return self.driver.find_element(By.CSS_SELECTOR, selector).text

    def error(self):
        boxes = self.driver.find_elements(By.CSS_SELECTOR, "p.error")
        return boxes[0].text if boxes else ""

    def check_page(self):
        """What every page must satisfy: no console errors (a blocked style or script shows as
        one), and at phone width nothing wider than the screen."""
        problems = []
        for entry in self.driver.get_log("browser"):
            message = entry.get("message", "")
            if entry.get("level") != "SEVERE":
                continue
            # A refusal page answers with its status on purpose; the browser notes that. Any
            # other resource that fails to load (the style sheet, the script) counts.
            if ("Failed to load resource: the server responded with a status of 4" in message
                    and message.split(" - ", 1)[0] == self.driver.current_url):
                continue
            # Nothing handles kezu:// on the test machine.
            if "kezu://" in message:
                continue
            problems.append(message)
        self.test.assertEqual(problems, [], "console errors on " + self.path())
        # The served style sheet is in force (a blocked or missing one leaves the page white).
        background = self.driver.execute_script("return getComputedStyle(document.body).backgroundColor")
        self.test.assertEqual(background, "rgb(255, 247, 244)", "no style on " + self.path())
        if self.phone:
            width = self.driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            self.test.assertLessEqual(width[0], width[1], "wider than the phone on " + self.path())
            for element in self.driver.find_elements(By.CSS_SELECTOR, "main, button, .button, input, textarea"):
                right = self.driver.execute_script("return arguments[0].getBoundingClientRect().right", element)
                self.test.assertLessEqual(right, width[1] + 0.5, "cut off at the right edge on " + self.path())

    def shot(self, name):
        """A screenshot of the whole page into the review folder."""
        self.shot_count += 1
        metrics = self.driver.execute_cdp_cmd("Page.getLayoutMetrics", {})
        content = metrics.get("cssContentSize") or metrics["contentSize"]
        image = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": content["width"], "height": content["height"], "scale": 1}})
        folder = os.path.join(ARGS.shots, "phone" if self.phone else "desktop")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "%s.png" % name), "wb") as out:
            out.write(base64.b64decode(image["data"]))

    # Moving around.

    def network(self):
        """Requests since the last call: dicts of method, url, status and request headers."""
        requests, order, headers = {}, [], {}
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            method, params = message.get("method"), message.get("params", {})
            if method == "Network.requestWillBeSent":
                request_id = params["requestId"]
                if "redirectResponse" in params and request_id in requests:
                    requests[request_id][-1]["status"] = params["redirectResponse"]["status"]
                record = {"method": params["request"]["method"], "url": params["request"]["url"],
                          "status": None, "headers": {}}
                requests.setdefault(request_id, []).append(record)
                order.append(record)
            elif method == "Network.requestWillBeSentExtraInfo":
                headers.setdefault(params["requestId"], []).append(params.get("headers", {}))
            elif method == "Network.responseReceived" and params["requestId"] in requests:
                requests[params["requestId"]][-1]["status"] = params["response"]["status"]
        for request_id, records in requests.items():
            for record, sent in zip(records, headers.get(request_id, [])):
                record["headers"] = {name.lower(): value for name, value in sent.items()}
        return order

    def open(self, path):
        self.driver.get(self.site.web + path)
        self.network()
        self.check_page()

    def field(self, name, value):
        element = self.driver.find_element(By.NAME, name)
        element.clear()
        if value:
            element.send_keys(value)

    def choose_role(self, role):
        self.driver.find_element(By.CSS_SELECTOR, "input[name=role][value=%s]" % role).click()

    def click_link(self, text):
        self.network()
        self.driver.find_element(By.LINK_TEXT, text).click()
        self.wait_for_new_page("the link " + text)
        self.check_page()

    def submit(self, button_text, expect_status=None):
        """Clicks the submit button with this text and waits for the answer to load. The browser
        must have sent exactly one POST, from our own origin; its status is returned."""
        button = self.driver.find_element(By.XPATH, "//button[normalize-space()='%s']" % button_text)
        self.network()
        self.driver.execute_script("document.documentElement.dataset.left = 'no'")
        button.click()
        self.wait_for_new_page("the form of " + button_text)
        posts = [request for request in self.network() if request["method"] == "POST"]
        self.test.assertEqual(len(posts), 1, "the browser sent no POST for " + button_text
                              if not posts else "several POSTs for " + button_text)
        post = posts[0]
        self.test.assertTrue(post["url"].startswith(self.site.web), post["url"])
        origin = post["headers"].get("origin")
        if origin is not None:
            self.test.assertEqual(origin, self.site.web, "the POST did not name our origin")
        if expect_status is not None:
            self.test.assertEqual(post["status"], expect_status, "status of " + button_text)
        else:
            self.test.assertIn(post["status"], (200, 303, 400), "status of " + button_text)
        self.check_page()
        return post["status"]

    def wait_for_new_page(self, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                if self.driver.execute_script(
                        "return document.readyState === 'complete' && !document.documentElement.dataset.left"):
                    return
            except WebDriverException:
                pass  # between two documents
            time.sleep(0.05)
        self.test.fail("nothing happened after " + what + " on " + self.path())

    def back(self):
        """The browser's Back button. The page may come back from the back-forward cache, as it
        was left (with the marker of the form that left it)."""
        self.network()
        left = self.driver.current_url
        self.driver.back()
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                if self.driver.current_url != left and self.driver.execute_script(
                        "return document.readyState === 'complete'"):
                    break
            except WebDriverException:
                pass
            time.sleep(0.05)
        else:
            self.test.fail("going back stayed on " + self.path())
        self.driver.execute_script("delete document.documentElement.dataset.left")
        self.check_page()

    def register(self, login, password, role, query="", repeat=None):
        self.open("/register/" + query)
        self.field("login", login)
        self.field("password", password)
        self.field("password2", password if repeat is None else repeat)
        if role:
            self.choose_role(role)
        return self.submit("注册")

    def log_in(self, login, password, query=""):
        self.open("/login/" + query)
        self.field("login", login)
        self.field("password", password)
        return self.submit("登录")

    def opened(self):
        """The kezu:// links the browser handed to the system so far."""
        if not os.path.exists(self.opened_file):
            return []
        with open(self.opened_file) as opened:
            return opened.read().split()

    def wait_opened(self, count):
        deadline = time.monotonic() + WAIT_SECONDS
        while len(self.opened()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.opened()

    def activation_link(self):
        link = self.driver.find_element(By.ID, "activation").get_attribute("href")
        copy = self.driver.find_element(By.ID, "link").get_attribute("value")
        self.test.assertEqual(copy, link, "the copyable link differs from the button")
        return link

    def invitation_code(self):
        self.open("/invite/")
        self.submit("生成邀请码", 200)
        code = self.text("#invite-code")
        self.test.assertRegex(code, r"^[A-Z0-9]{8}$")
        return code

    def accept(self, code, expect_status=None):
        self.open("/invite/")
        self.field("code", code)
        return self.submit("绑定", expect_status)


class WebsiteInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(ARGS.server)

    @classmethod
    def tearDownClass(cls):
        # A clean exit, with nothing but the start lines written (the addresses, the object
        # store with its CA file, the reaction CDN and, on a fresh data folder, that the CA is new): no warning,
        # and (in the sanitizer build) no report from the pages the browser went through.
        code, output = cls.site.stop()
        start = ("lintor-server: API ", "lintor-server: attachments ", "lintor-server: the CA certificate is new",
                 "lintor-server: reaction CDN ")
        lines = [line for line in output.splitlines() if not line.startswith(start)]
        if code != 0 or lines:
            raise AssertionError("lintor-server exited with %s and wrote:\n%s" % (code, output))

    def browser(self, phone=False):
        browser = Browser(self, self.site, phone)
        self.addCleanup(browser.close)
        return browser

    def couple_story(self, phone):
        """Two accounts registered, paired, each desktop logged in through its hand-off link,
        unpaired, paired again, logged out; a screenshot of every page on the way."""
        tag = "phone" if phone else "desk"
        brown_name, white_name = "bubu_" + tag, "yier_" + tag
        brown, white = self.browser(phone), self.browser(phone)

        brown.open("/login/")
        brown.shot("01-login")
        brown.click_link("注册一个")
        rules = brown.text()
        for rule in ("3 到 32 个字符", "字母、数字和 _ . @ + -", "不能以 . 结尾", "8 到 128 个字符"):
            self.assertIn(rule, rules)
        brown.shot("02-register")
        self.assertEqual(brown.register(brown_name, "brown-pass-1", "brown"), 303)
        self.assertTrue(brown.path().startswith("/account/"), brown.path())
        self.assertIn("欢迎加入，" + brown_name, brown.text())
        self.assertIn("还没有绑定", brown.text("#partner"))
        brown.shot("03-account-new")
        code = brown.invitation_code()
        brown.shot("04-invite-code")

        # The partner registers from the desktop: the answer hands the login over.
        self.assertEqual(white.register(white_name, "white-pass-2", "white", "?source=desktop&instance=two"), 200)
        self.assertIn("欢迎加入", white.text())
        link = white.activation_link()
        self.assertTrue(link.startswith("kezu://login?token="), link)
        self.assertTrue(link.endswith("&instance=two"), link)
        white.shot("05-handoff")
        # The page opened the link by itself, and its button opens it again without leaving.
        self.assertEqual(white.wait_opened(1), [link])
        white.driver.find_element(By.ID, "activation").click()
        self.assertEqual(white.wait_opened(2), [link, link])
        self.assertTrue(white.path().startswith("/register/"), white.path())
        white_token = self.site.desktop_login(link)
        self.assertEqual(self.site.me(white_token)["account"], white_name)
        self.assertIsNone(self.site.me(white_token)["conversation_id"])

        # The same tab goes on after the hand-off page: its next form is sent and answered.
        white.click_link("进入账号页")
        white.click_link("邀请 TA 绑定")
        white.shot("06-invite")
        white.field("code", " " + code[:4].lower() + " " + code[4:] + " ")
        self.assertEqual(white.submit("绑定"), 200)
        self.assertIn("已经绑定啦", white.text())
        white.shot("07-paired")
        record = self.site.me(white_token)
        first_conversation = record["conversation_id"]
        self.assertIsInstance(first_conversation, int)
        self.assertEqual(record["partner_account"], brown_name)

        # A signed-in visitor hands the login over from the account page; after it, going back
        # leaves a page whose forms still work.
        brown.open("/account/?source=desktop")
        self.assertIn(white_name, brown.text("#partner"))
        brown.shot("08-account-paired")
        brown.submit("在桌宠中登录", 200)
        link = brown.activation_link()
        self.assertEqual(brown.wait_opened(1), [link])
        brown_token = self.site.desktop_login(link)
        self.assertEqual(self.site.me(brown_token)["partner_account"], white_name)
        brown.back()
        self.assertTrue(brown.path().startswith("/account/"), brown.path())

        brown.click_link("解除绑定")
        self.assertIn("确定要和 " + white_name + " 解除绑定吗", brown.text())
        brown.shot("09-unpair")
        brown.submit("确认解除绑定", 400)
        self.assertEqual(brown.error(), "请输入密码确认解除绑定")
        brown.field("password", "wrong-pass-0")
        brown.submit("确认解除绑定", 400)
        self.assertEqual(brown.error(), "密码不正确")
        self.assertIsNotNone(self.site.me(brown_token)["conversation_id"])
        brown.field("password", "brown-pass-1")
        brown.submit("确认解除绑定", 200)
        self.assertIn("已解除绑定", brown.text())
        self.assertIn("还没有绑定", brown.text("#partner"))
        brown.shot("10-unpaired")
        for token in (brown_token, white_token):
            record = self.site.me(token)
            self.assertIsNone(record["conversation_id"])
            self.assertIsNone(record["partner_account"])

        # And paired again: a new conversation.
        code = brown.invitation_code()
        white.open("/account/")
        self.assertIn("还没有绑定", white.text("#partner"))
        white.accept(code, 200)
        self.assertIn("已经绑定啦", white.text())
        second_conversation = self.site.me(brown_token)["conversation_id"]
        self.assertIsInstance(second_conversation, int)
        self.assertNotEqual(second_conversation, first_conversation)

        brown.open("/account/")
        brown.submit("退出登录", 303)
        self.assertTrue(brown.path().startswith("/login/"), brown.path())
        brown.open("/account/")
        self.assertTrue(brown.path().startswith("/login/"), "still signed in after logging out")
        # Logging in greets a returning user.
        self.assertEqual(brown.log_in(brown_name, "brown-pass-1"), 303)
        self.assertIn("欢迎回来，" + brown_name, brown.text())
        brown.shot("11-account-back")
        # The desktop sessions outlive the website's logout.
        self.assertEqual(self.site.me(brown_token)["account"], brown_name)

    def test_couple_at_desktop_width(self):
        self.couple_story(phone=False)

    def test_couple_at_phone_width(self):
        self.couple_story(phone=True)

    def test_register_refusals_name_the_rule(self):
        taken = Browser(self, self.site, phone=False)
        self.addCleanup(taken.close)
        self.assertEqual(taken.register("taken_name", "password-1", "brown"), 303)
        cases = [
            ("empty fields", "", "", "", None, "请填写账号名"),
            ("short name", "ab", "password-1", None, "brown", "账号名需为 3 到 32 个字符"),
            ("long name", "a" * 33, "password-1", None, "brown", "账号名需为 3 到 32 个字符"),
            ("blank in name", "bu bu", "password-1", None, "brown", "账号名只能使用字母、数字和 _ . @ + -"),
            ("Chinese name", "布布熊", "password-1", None, "brown", "账号名只能使用字母、数字和 _ . @ + -"),
            ("leading dot", ".bubu", "password-1", None, "brown", "账号名需以字母、数字或 _ 开头"),
            ("trailing dot", "bubu.", "password-1", None, "brown", "账号名不能以 . 结尾"),
            ("no password", "fresh_one", "", "", "brown", "请填写密码"),
            ("short password", "fresh_one", "short", None, "brown", "密码需为 8 到 128 个字符"),
            ("long password", "fresh_one", "p" * 129, None, "brown", "密码需为 8 到 128 个字符"),
            ("mismatch", "fresh_one", "password-1", "password-2", "brown", "两次输入的密码不一致"),
            ("no role", "fresh_one", "password-1", None, None, "请选择角色"),
            ("taken", "TAKEN_NAME", "password-1", None, "white", "该账号名已被注册"),
        ]
        browser = self.browser(phone=True)
        for name, login, password, repeat, role, message in cases:
            with self.subTest(name):
                self.assertEqual(browser.register(login, password, role, repeat=repeat), 400)
                self.assertTrue(browser.path().startswith("/register/"), browser.path())
                self.assertIn(message, browser.error())
                # What was typed stays, so only the broken part needs fixing.
                self.assertEqual(browser.driver.find_element(By.NAME, "login").get_attribute("value"), login)
                if name == "long name":
                    browser.shot("20-register-refused")
        browser.open("/account/")
        self.assertTrue(browser.path().startswith("/login/"), "a refused registration signed in")

    def test_login_refusals(self):
        browser = self.browser()
        self.assertEqual(browser.register("login_check", "password-3", "white"), 303)
        browser.submit("退出登录", 303)
        for login, password, message in (("", "", "请填写账号名"), ("login_check", "", "请填写密码"),
                                         ("login_check", "password-4", "账号或密码不正确"),
                                         ("nobody_here", "password-3", "账号或密码不正确")):
            with self.subTest(login=login, password=password):
                self.assertEqual(browser.log_in(login, password), 400)
                self.assertEqual(browser.error(), message)
        browser.shot("21-login-refused")
        self.assertEqual(browser.log_in("LOGIN_CHECK", "password-3"), 303)
        self.assertIn("欢迎回来，login_check", browser.text())

    def test_invitation_refusals(self):
        inviter, same_role, partner = self.browser(), self.browser(), self.browser()
        self.assertEqual(inviter.register("inv_brown", "password-5", "brown"), 303)
        self.assertEqual(same_role.register("inv_brown_2", "password-6", "brown"), 303)
        self.assertEqual(partner.register("inv_white", "password-7", "white"), 303)
        code = inviter.invitation_code()

        inviter.accept("", 400)
        self.assertEqual(inviter.error(), "请填写 TA 的邀请码")
        inviter.accept("ZZZZ ZZZZ", 400)
        self.assertEqual(inviter.error(), "邀请码无效或已过期")
        inviter.accept(code, 400)
        self.assertEqual(inviter.error(), "不能和自己绑定哦")
        same_role.accept(code, 400)
        self.assertIn("同一个角色", same_role.error())
        same_role.shot("22-invite-refused")
        partner.accept(code, 200)
        self.assertIn("已经绑定啦", partner.text())
        same_role.accept(code, 400)
        self.assertEqual(same_role.error(), "邀请码无效或已过期")

    def test_refusal_page_goes_back_where_the_user_came_from(self):
        browser = self.browser()
        browser.open("/register/?source=desktop")
        browser.driver.delete_cookie("kezu_form")  # as if the browser had dropped it meanwhile
        browser.field("login", "came_back")
        browser.field("password", "password-8")
        browser.field("password2", "password-8")
        browser.choose_role("white")
        browser.submit("注册", 403)
        self.assertEqual(browser.error(), "表单已过期，请刷新页面后重试")
        browser.shot("23-form-expired")
        browser.click_link("返回")
        self.assertEqual(browser.path(), "/register/?source=desktop")
        self.assertEqual(browser.register("came_back", "password-8", "white", "?source=desktop"), 200)
        self.assertTrue(browser.activation_link().startswith("kezu://login?token="))

    def test_forms_from_another_page_are_refused(self):
        browser = self.browser()
        self.assertEqual(browser.register("victim_one", "password-9", "brown"), 303)
        browser.open("/account/")
        token = browser.driver.find_element(By.NAME, "form_token").get_attribute("value")
        # Another page that even knows this browser's form token posts to our site.
        page = ("<!DOCTYPE html><form method=post action='%s/account/role'>"
                "<input type=hidden name=form_token value='%s'><input type=hidden name=role value=white>"
                "<button type=submit>保存角色</button></form>" % (self.site.web, token))
        browser.driver.get("data:text/html;charset=utf-8," + urllib.request.quote(page))
        browser.network()
        browser.driver.get_log("browser")  # the other page's own messages are not ours
        browser.driver.execute_script("document.documentElement.dataset.left = 'no'")
        browser.driver.find_element(By.TAG_NAME, "button").click()
        browser.wait_for_new_page("the other page's form")
        posts = [request for request in browser.network() if request["method"] == "POST"]
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["status"], 403)
        browser.driver.get_log("browser")  # the refusal's status, noted on the other page's behalf
        browser.open("/account/")
        self.assertIn("布布（棕）", browser.text())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, help="the lintor-server program")
    parser.add_argument("--shots", required=True, help="folder for the screenshots")
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.shots, ignore_errors=True)
    os.makedirs(ARGS.shots, exist_ok=True)
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            sys.exit("%s is missing: scripts/install-deps installs chromium and chromium-driver" % tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
